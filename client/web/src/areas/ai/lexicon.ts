// The lexicon (the "语域") the server supplies for own-key battle prompts: validation, the cached
// copy (memory, then local storage, one shared fetch), the battle prompt and the banned words.

import { bearerHeader, getToken } from '../../shared/session/storage';
import { apiUrl } from '../../shared/session/origin';
import { apiRequest } from '../../shared/http';
import type { GameScene } from './scene';

export const LEXICON_KEY = 'velq_ai_lexicon_v1';

export interface LexiconGame {
  name: string;
  kind: string;
  brief: string;
  firearms: boolean;
  praise: string[];
  ban: string[];
  banGroups: Array<{ group: string; words: string[] }>;
}
export interface LengthStyle {
  key: string;
  max: number;
  weight: number;
  hint: string;
  paceNote: string;
}
export interface Lexicon {
  version: number;
  games: Record<string, LexiconGame>;
  lengthStyles: LengthStyle[];
  prompt: {
    personaDefault: string;
    battleRule: string;
    chatRule: string;
    visionDefaultPrompt: string;
    seeBattleRule: string;
    noSeeBattleRule: string;
    battleMaxChars: number;
    chatMaxChars: number;
  };
}

const isObj = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);
const text = (v: unknown) => typeof v === 'string' && v.trim() !== '';
const texts = (v: unknown) => Array.isArray(v) && v.length > 0 && v.every(text);
const positive = (v: unknown) => typeof v === 'number' && Number.isFinite(v) && v > 0;

function validGame(g: unknown): boolean {
  if (!isObj(g)) return false;
  return (
    text(g['name']) &&
    text(g['kind']) &&
    text(g['brief']) &&
    typeof g['firearms'] === 'boolean' &&
    texts(g['praise']) &&
    texts(g['ban']) &&
    Array.isArray(g['banGroups']) &&
    g['banGroups'].length > 0 &&
    g['banGroups'].every((b) => isObj(b) && text(b['group']) && texts(b['words']))
  );
}

/** The lexicon when every rule holds, else null (rejected whole). */
export function validateLexicon(v: unknown): Lexicon | null {
  if (!isObj(v)) return null;
  const version = v['version'];
  if (typeof version !== 'number' || !Number.isInteger(version) || version <= 0) return null;
  const games = v['games'];
  if (!isObj(games) || Object.keys(games).length === 0 || !Object.values(games).every(validGame)) return null;
  const styles = v['lengthStyles'];
  if (!Array.isArray(styles) || styles.length < 4) return null;
  let lastMax = -Infinity;
  for (const s of styles) {
    if (!isObj(s) || typeof s['key'] !== 'string' || !positive(s['max']) || !positive(s['weight'])) return null;
    if (typeof s['hint'] !== 'string' || typeof s['paceNote'] !== 'string') return null;
    if ((s['max'] as number) <= lastMax) return null;
    lastMax = s['max'] as number;
  }
  const p = v['prompt'];
  if (!isObj(p)) return null;
  for (const k of [
    'personaDefault',
    'battleRule',
    'chatRule',
    'visionDefaultPrompt',
    'seeBattleRule',
    'noSeeBattleRule',
  ])
    if (!text(p[k])) return null;
  if (!positive(p['battleMaxChars']) || !positive(p['chatMaxChars'])) return null;
  return v as unknown as Lexicon;
}

let inMemory: Lexicon | null = null;
let fetching: Promise<Lexicon | null> | null = null;
let refreshed = false;

function fromStorage(): Lexicon | null {
  let raw: string | null = null;
  try {
    raw = localStorage.getItem(LEXICON_KEY);
  } catch {
    return null;
  }
  if (raw === null) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    parsed = undefined;
  }
  const lex = validateLexicon(parsed);
  if (!lex) {
    try {
      localStorage.removeItem(LEXICON_KEY);
    } catch {
      // ignored
    }
  }
  return lex;
}

function fetchLexicon(): Promise<Lexicon | null> {
  if (fetching) return fetching;
  fetching = (async () => {
    try {
      const token = getToken();
      const answer = await apiRequest(
        apiUrl('/api/v1/llm/lexicon'),
        { headers: token ? bearerHeader(token) : {} },
        '语域加载失败',
      );
      const lex = validateLexicon(answer);
      if (!lex) return inMemory;
      if (inMemory && lex.version < inMemory.version) return inMemory;
      inMemory = lex;
      try {
        localStorage.setItem(LEXICON_KEY, JSON.stringify(lex));
      } catch {
        // ignored
      }
      return lex;
    } catch {
      return inMemory;
    } finally {
      fetching = null;
    }
  })();
  return fetching;
}

/** The lexicon or null; a held copy answers at once (the first time with a background refresh). */
export async function loadLexicon(): Promise<Lexicon | null> {
  if (!inMemory) inMemory = fromStorage();
  if (inMemory) {
    if (!refreshed) {
      refreshed = true;
      void fetchLexicon();
    }
    return inMemory;
  }
  return fetchLexicon();
}

/** Forgets the copy in memory (tests). */
export function resetLexicon(): void {
  inMemory = null;
  fetching = null;
  refreshed = false;
}

/** One length style drawn by weight with the random number r in [0, 1). */
export function pickLengthStyle(styles: readonly LengthStyle[], r: number): LengthStyle {
  const total = styles.reduce((s, x) => s + x.weight, 0);
  if (!(total > 0)) return styles[0]!;
  const x = !Number.isFinite(r) || r < 0 ? 0 : r >= 1 ? 0.999999 : r;
  let run = 0;
  for (const s of styles) {
    run += s.weight / total;
    if (run > x) return s;
  }
  return styles[styles.length - 1]!;
}

/** The copy held in memory (after `loadLexicon`), or null. */
export function heldLexicon(): Lexicon | null {
  return inMemory;
}

/** The own-key system prompt from the lexicon (the held one unless given). */
export function buildBattlePrompt(
  persona: string,
  scene: GameScene | undefined,
  see: boolean,
  random: () => number = Math.random,
  lex: Lexicon | null = inMemory,
): string {
  if (!lex) return persona.trim();
  const personaText = persona.trim() || lex.prompt.personaDefault || '';
  const join = (parts: Array<string | undefined>) => parts.filter((p) => p && p.trim()).join('\n');
  if (!scene?.event) return join([personaText, lex.prompt.chatRule]);
  const game = scene.gameKey ? lex.games[scene.gameKey] : undefined;
  const style = pickLengthStyle(lex.lengthStyles, random());
  const rules = join([
    lex.prompt.battleRule,
    see ? lex.prompt.seeBattleRule : lex.prompt.noSeeBattleRule,
    game?.brief,
    style.paceNote,
  ]);
  return `${personaText}\n${rules}`;
}

/** The game's banned words found in the reply, or null. */
export function bannedWordsIn(
  gameKey: string | undefined,
  reply: string,
  lex: Lexicon | null = inMemory,
): string[] | null {
  const game = lex && gameKey ? lex.games[gameKey] : undefined;
  if (!game) return null;
  const found = game.ban.filter((w) => reply.includes(w));
  return found.length ? found : null;
}

export function correctionRequest(game: LexiconGame, found: string[]): string {
  const reason = game.firearms
    ? '但你**看不到他的屏幕**，用什么武器、什么打法、几个人都是你猜的'
    : `但《${game.name}》是${game.kind}，**没有枪**，而且你也看不到他的屏幕`;
  return `（刚才那句里出现了「${found.join('、')}」，${reason}。**重新说一句，比刚才更短（两三个字就行，也不用喊称呼），只夸结果**，绝对不能出现这些词：${game.ban.join('、')}。）`;
}

/** The reply with every found word removed and its blanks squeezed. */
export function removeWords(reply: string, words: string[]): string {
  let out = reply;
  for (const w of words) out = out.split(w).join('');
  return out.replace(/\s{2,}/g, ' ').trim();
}
