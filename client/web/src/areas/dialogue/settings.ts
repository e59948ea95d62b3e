// The call and vision settings of the voice dialogue, kept in one local record
// "velq_ai_dialog_v1" {call, vision}. Each section is normalised on load and on every update;
// a value outside its rule reads as its default. Storage failures are ignored.
//
//   updateCallSettings({ idleMs: 1500 }).idleMs   // 10000
//   getVisionSettings().maxEdge                   // 640 unless stored within 320..2048

export const DIALOG_SETTINGS_KEY = 'velq_ai_dialog_v1';

export const DEFAULT_SLEEP_WORDS: readonly string[] = Object.freeze([
  '退下',
  '下去',
  '下去吧',
  '退下吧',
  '闭嘴',
  '别说了',
  '安静',
  '停',
  '休息吧',
  '住口',
  '别吵',
  '别说话',
  '别讲了',
]);
export const DEFAULT_WAKE_REPLY = '我在|哎，我在呢|嗯？你说';
export const DEFAULT_SLEEP_REPLY = '好，我先退下啦';

/** Offered to the settings dialog. */
export const MIN_IDLE_MS = 2000;
export const MIN_MAX_EDGE = 320;
export const MAX_MAX_EDGE = 2048;
export const MAX_EVENT_INTERVAL_MS = 120_000;

export interface CallSettings {
  wakeWord: string;
  sleepWords: string[];
  wakeReply: string;
  sleepReply: string;
  idleMs: number;
  allowBargeIn: boolean;
  echoGuardMs: number;
}

export interface VisionSettings {
  autoSee: boolean;
  maxEdge: number;
  eventIntervalMs: number;
  speak: boolean;
  prompt: string;
  model: string;
}

export interface DialogSettings {
  call: CallSettings;
  vision: VisionSettings;
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const num = (v: unknown, ok: (n: number) => boolean, def: number) =>
  typeof v === 'number' && Number.isFinite(v) && ok(v) ? v : def;
const flag = (v: unknown, def: boolean) => (typeof v === 'boolean' ? v : def);
const text = (v: unknown, def: string) => (typeof v === 'string' ? v : def);
const trimmed = (v: unknown, def: string) => (typeof v === 'string' ? v.trim() : def);
const nonEmpty = (v: unknown, def: string) => {
  const t = typeof v === 'string' ? v.trim() : '';
  return t ? t : def;
};

export function normalizeCall(v: unknown): CallSettings {
  const c = isObj(v) ? v : {};
  const words = Array.isArray(c.sleepWords)
    ? c.sleepWords.filter((w): w is string => typeof w === 'string' && w.trim() !== '').map((w) => w.trim())
    : [];
  return {
    wakeWord: trimmed(c.wakeWord, ''),
    sleepWords: words.length > 0 ? words : [...DEFAULT_SLEEP_WORDS],
    wakeReply: nonEmpty(c.wakeReply, DEFAULT_WAKE_REPLY),
    sleepReply: nonEmpty(c.sleepReply, DEFAULT_SLEEP_REPLY),
    idleMs: num(c.idleMs, (n) => n >= MIN_IDLE_MS, 10_000),
    allowBargeIn: flag(c.allowBargeIn, true),
    echoGuardMs: num(c.echoGuardMs, (n) => n >= 0, 200),
  };
}

export function normalizeVision(v: unknown): VisionSettings {
  const s = isObj(v) ? v : {};
  return {
    autoSee: flag(s.autoSee, false),
    maxEdge: num(s.maxEdge, (n) => n >= MIN_MAX_EDGE && n <= MAX_MAX_EDGE, 640),
    eventIntervalMs: num(s.eventIntervalMs, (n) => n >= 0 && n <= MAX_EVENT_INTERVAL_MS, 10_000),
    speak: flag(s.speak, true),
    prompt: text(s.prompt, ''),
    model: trimmed(s.model, ''),
  };
}

let cache: DialogSettings | null = null;

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

function load(): DialogSettings {
  if (cache) return cache;
  let raw: unknown = null;
  try {
    const t = storage()?.getItem(DIALOG_SETTINGS_KEY);
    raw = t ? JSON.parse(t) : null;
  } catch {
    raw = null;
  }
  const r = isObj(raw) ? raw : {};
  cache = { call: normalizeCall(r.call), vision: normalizeVision(r.vision) };
  return cache;
}

function store(next: DialogSettings): void {
  cache = next;
  try {
    storage()?.setItem(DIALOG_SETTINGS_KEY, JSON.stringify(next));
  } catch {
    // the settings last for this page
  }
}

const copyCall = (c: CallSettings): CallSettings => ({ ...c, sleepWords: [...c.sleepWords] });

export function getCallSettings(): CallSettings {
  return copyCall(load().call);
}

export function getVisionSettings(): VisionSettings {
  return { ...load().vision };
}

const callListeners = new Set<() => void>();

/** Calls `listener` after each update of the call settings; returns the unsubscribe. */
export function onCallSettingsChange(listener: () => void): () => void {
  callListeners.add(listener);
  return () => callListeners.delete(listener);
}

export function updateCallSettings(fields: Partial<CallSettings>): CallSettings {
  const cur = load();
  const call = normalizeCall({ ...cur.call, ...fields });
  store({ call, vision: cur.vision });
  for (const l of [...callListeners]) l();
  return copyCall(call);
}

export function updateVisionSettings(fields: Partial<VisionSettings>): VisionSettings {
  const cur = load();
  const vision = normalizeVision({ ...cur.vision, ...fields });
  store({ call: cur.call, vision });
  return { ...vision };
}

/** Forgets the cached record (tests, or another window's write). */
export function resetDialogSettingsCache(): void {
  cache = null;
}
