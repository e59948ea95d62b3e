// The small grammar of the voice dialogue: normalising, the wake, sleep and look matches,
// `classifyUtterance` and the choice of a reply phrase.
//
//   classifyUtterance('小白，看一眼我的屏幕', 'idle', '小白', [])  // { kind: 'vision', text: '看一眼我的屏幕', woke: true }

import { DEFAULT_SLEEP_WORDS } from './settings';

export type VoiceState = 'idle' | 'listening' | 'thinking' | 'speaking' | 'exiting';
export type UtteranceKind = 'ignore' | 'sleep' | 'wake' | 'chat' | 'vision';

export interface Utterance {
  kind: UtteranceKind;
  text: string;
  woke: boolean;
}

const SEPARATORS = ' \t\n\r\f\v，。！？、；：,.!?;:\'"“”‘’（）()《》【】[]—-~～·…';
const SEP_CLASS = `[\\s${SEPARATORS.replace(/\s/g, '').replace(/[\\\][^-]/g, '\\$&')}]`;
const SEP_RE = new RegExp(SEP_CLASS, 'gu');
const LEADING_SEP_RE = new RegExp(`^${SEP_CLASS}+`, 'u');

const LOOK_VERBS = ['看看', '看一下', '看一眼', '看下', '瞧瞧', '瞧一眼', '看眼'];
const LOOK_OBJECTS = ['我的屏幕', '我屏幕', '屏幕', '我的电脑', '我电脑', '电脑'];

/** The text without separator characters, lower-cased. */
export function normalizeText(text: string): string {
  return text.replace(SEP_RE, '').toLowerCase();
}

function wakePattern(wakeWord: string): RegExp | null {
  const chars = [...wakeWord];
  if (chars.length === 0) return null;
  const esc = chars.map((c) => c.replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&'));
  return new RegExp(esc.join(`${SEP_CLASS}*`), 'u');
}

export function hasWakeWord(text: string, wakeWord: string): boolean {
  const re = wakePattern(wakeWord);
  return re !== null && re.test(text);
}

/** The text around the first wake word, joined by one blank; the trimmed text when absent. */
export function removeWakeWord(text: string, wakeWord: string): string {
  const re = wakePattern(wakeWord);
  const m = re ? re.exec(text) : null;
  if (!m) return text.trim();
  const before = text.slice(0, m.index).trim();
  const after = text.slice(m.index + m[0].length).replace(LEADING_SEP_RE, '');
  return [before, after].filter((p) => normalizeText(p) !== '').join(' ');
}

export function findSleepWord(text: string, sleepWords: readonly string[]): string | null {
  const n = normalizeText(text);
  const list = sleepWords.length > 0 ? sleepWords : DEFAULT_SLEEP_WORDS;
  for (const w of list) {
    const nw = normalizeText(w);
    if (nw && n.includes(nw)) return w;
  }
  return null;
}

export function findLookCommand(text: string): string | null {
  const n = normalizeText(text);
  if (!n || [...n].length > 30) return null;
  const verb = LOOK_VERBS.find((v) => n.includes(v));
  const obj = LOOK_OBJECTS.find((o) => n.includes(o));
  return verb && obj ? verb + obj : null;
}

export function classifyUtterance(
  text: string,
  state: VoiceState,
  wakeWord: string,
  sleepWords: readonly string[],
): Utterance {
  const r = classify(text, state, wakeWord, sleepWords);
  const t = text.trim();
  if (r.kind === 'ignore' && wakeWord.trim() === '' && normalizeText(t) !== '')
    return { kind: 'chat', text: t, woke: false };
  return r;
}

function classify(text: string, state: VoiceState, wakeWord: string, sleepWords: readonly string[]): Utterance {
  if (normalizeText(text) === '') return { kind: 'ignore', text: '', woke: false };
  const s = findSleepWord(text, sleepWords);
  const w = hasWakeWord(text, wakeWord);
  const rest = w ? removeWakeWord(text, wakeWord) : text.trim();
  if (s !== null) {
    if (w && rest !== '') return { kind: 'sleep', text: rest, woke: true };
    return { kind: 'sleep', text: rest || text.trim(), woke: false };
  }
  if (state === 'idle') {
    if (!w) return { kind: 'ignore', text: '', woke: false };
    if (rest === '') return { kind: 'wake', text: '', woke: true };
    if (findLookCommand(rest)) return { kind: 'vision', text: rest, woke: true };
    return { kind: 'chat', text: rest, woke: true };
  }
  if (rest === '') return { kind: 'ignore', text: '', woke: false };
  if (findLookCommand(rest)) return { kind: 'vision', text: rest, woke: w };
  return { kind: 'chat', text: rest, woke: w };
}

/** The alternatives of a reply text, split at "|", "｜" and line breaks. */
export function replyAlternatives(reply: string): string[] {
  return reply
    .split(/[|｜\r\n]/u)
    .map((p) => p.trim())
    .filter((p) => p !== '');
}

export function choosePhrase(reply: string, random: number): string | null {
  const alts = replyAlternatives(reply);
  if (alts.length === 0) return null;
  const r = Number.isFinite(random) ? random : 0;
  return alts[Math.min(alts.length - 1, Math.max(0, Math.floor(r * alts.length)))] ?? null;
}

function longestCommonSubstring(a: string, b: string): number {
  const x = [...a];
  const y = [...b];
  let best = 0;
  let prev = new Array<number>(y.length + 1).fill(0);
  for (let i = 1; i <= x.length; i++) {
    const row = new Array<number>(y.length + 1).fill(0);
    for (let j = 1; j <= y.length; j++) {
      if (x[i - 1] === y[j - 1]) {
        const run = (prev[j - 1] ?? 0) + 1;
        row[j] = run;
        if (run > best) best = run;
      }
    }
    prev = row;
  }
  return best;
}

/** Whether a heard text is an echo of one of the phrases the partner spoke recently. */
export function isEcho(text: string, spoken: readonly string[]): boolean {
  const n = normalizeText(text);
  const len = [...n].length;
  if (len < 4) return false;
  return spoken.some((p) => {
    const m = normalizeText(p);
    if (m === n) return true;
    if ([...m].length >= 4 && (m.includes(n) || n.includes(m))) return true;
    return longestCommonSubstring(n, m) >= 4;
  });
}
