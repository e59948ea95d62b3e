// The pure rules of the game monitor, each over the time it is given: kill streaks, cool-downs,
// the play scheduler (delayed plays inside a cool-down), the kill-marker tracker, the League of
// Legends and game-state diffs and the three OCR parsers.

import type { DetectionType } from '../../config/games';

export type GameEvent = 'kill' | 'death';

export interface Play {
  event: GameEvent;
  count: number;
}

// ---- streaks and cool-downs

export interface Streak {
  count: number;
  lastAt: number;
}

export const STREAK_WINDOW_MS = 10_000;
export const newStreak = (): Streak => ({ count: 0, lastAt: 0 });

export function advanceStreak(s: Streak, t: number): Streak {
  return { count: s.lastAt > 0 && t - s.lastAt <= STREAK_WINDOW_MS ? s.count + 1 : 1, lastAt: t };
}

export const DEATH_COOLDOWN_MS = 10_000;

export function killCooldown(type: DetectionType): number {
  return type === 'kda' || type === 'gsi' || type === 'marker' ? 600 : 5000;
}

// ---- play scheduler

export interface Clock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const realClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export interface PlayScheduler {
  /** Plays now, or later when the event's cool-down has not passed (unless ignored). */
  request(event: GameEvent, count?: number, ignoreCooldown?: boolean): void;
  cancelAll(): void;
  setKillCooldown(ms: number): void;
  reset(): void;
}

export function createPlayScheduler(clock: Clock, play: (p: Play) => void, killCooldownMs = 600): PlayScheduler {
  const lastPlayed: Partial<Record<GameEvent, number>> = {};
  const pending: Partial<Record<GameEvent, { timer: unknown; count: number }>> = {};
  let killCd = killCooldownMs;
  const cooldown = (e: GameEvent) => (e === 'kill' ? killCd : DEATH_COOLDOWN_MS);

  const cancel = (e: GameEvent) => {
    const p = pending[e];
    if (p) clock.clearTimeout(p.timer);
    delete pending[e];
  };

  const playNow = (event: GameEvent, count: number) => {
    lastPlayed[event] = clock.now();
    play({ event, count });
  };

  return {
    request(event, count = 1, ignoreCooldown = false) {
      if (event === 'death') cancel('kill');
      const last = lastPlayed[event];
      const since = last === undefined ? Infinity : clock.now() - last;
      if (!ignoreCooldown && since < cooldown(event)) {
        const p = pending[event];
        if (p) {
          if (event === 'kill') p.count = Math.max(p.count, count);
          return;
        }
        const entry = { timer: null as unknown, count: event === 'kill' ? count : 1 };
        entry.timer = clock.setTimeout(
          () => {
            delete pending[event];
            playNow(event, entry.count);
          },
          cooldown(event) - since,
        );
        pending[event] = entry;
        return;
      }
      playNow(event, count);
    },
    cancelAll() {
      cancel('kill');
      cancel('death');
    },
    setKillCooldown(ms) {
      killCd = ms;
    },
    reset() {
      cancel('kill');
      cancel('death');
      delete lastPlayed.kill;
      delete lastPlayed.death;
    },
  };
}

// ---- kill-marker tracker

export interface MarkerRow {
  event: GameEvent;
  cy: number;
  hits: number;
  fired: boolean;
  miss: number;
}

export interface Tracker {
  rows: MarkerRow[];
  lastFire: Partial<Record<GameEvent, number>>;
}

export interface MarkerFrame {
  rows: ReadonlyArray<{ event?: string | null; y0: number; y1: number }>;
  screen_height?: number | null;
  row_pitch_frac?: number | null;
  confirm_frames?: number | null;
}

export const newTracker = (): Tracker => ({ rows: [], lastFire: {} });
const MARKER_COOLDOWN: Record<GameEvent, number> = { kill: 600, death: 10_000 };
const isEvent = (e: unknown): e is GameEvent => e === 'kill' || e === 'death';

export function updateTracker(t: Tracker, now: number, frame: MarkerFrame): { tracker: Tracker; fired: Play[] } {
  const height = frame.screen_height && frame.screen_height > 0 ? frame.screen_height : 1080;
  const pitch = (frame.row_pitch_frac && frame.row_pitch_frac > 0 ? frame.row_pitch_frac : 0.0361) * height;
  const confirm = Math.max(1, Math.floor(frame.confirm_frames ?? 2) || 2);
  const tol = 0.45 * pitch;
  const current = frame.rows
    .filter((r) => isEvent(r.event))
    .map((r) => ({ event: r.event as GameEvent, cy: (r.y0 + r.y1) / 2 }));

  let shift = 0;
  if (t.rows.length && current.length) {
    let best = -1;
    for (const k of [-2, -1, 0, 1, 2]) {
      const n = current.filter((c) =>
        t.rows.some((r) => r.event === c.event && Math.abs(r.cy + k * pitch - c.cy) <= tol),
      ).length;
      if (n > best || (n === best && Math.abs(k) > Math.abs(shift))) {
        best = n;
        shift = k;
      }
    }
  }

  const taken = new Set<MarkerRow>();
  const rows: MarkerRow[] = [];
  for (const c of current) {
    const match = t.rows.find(
      (r) => !taken.has(r) && r.event === c.event && Math.abs(r.cy + shift * pitch - c.cy) <= tol,
    );
    if (match) {
      taken.add(match);
      rows.push({ event: c.event, cy: c.cy, hits: match.hits + 1, fired: match.fired, miss: 0 });
    } else {
      rows.push({ event: c.event, cy: c.cy, hits: 1, fired: false, miss: 0 });
    }
  }
  for (const r of t.rows) if (!taken.has(r) && r.miss + 1 <= confirm) rows.push({ ...r, miss: r.miss + 1 });

  const lastFire = { ...t.lastFire };
  const fired: Play[] = [];
  for (const e of ['kill', 'death'] as const) {
    const count = rows.filter((r) => r.event === e && r.miss === 0).length;
    for (const r of rows) {
      if (r.event !== e || r.miss !== 0 || r.hits < confirm || r.fired) continue;
      const last = lastFire[e];
      if (last !== undefined && now - last < MARKER_COOLDOWN[e]) continue;
      r.fired = true;
      lastFire[e] = now;
      fired.push({ event: e, count });
    }
  }
  return { tracker: { rows, lastFire }, fired };
}

// ---- game-state totals (CS2)

export interface GsiTotals {
  kills: number;
  deaths: number;
}

/**
 * Plays for one game-state update. The server publishes match totals after its own baseline, so
 * without previous totals (`null`, a fresh run) the first update is judged by its `kill_count`
 * alone: 1 or more is a kill, 0 a death; without a `kill_count`, kills above 0 are a kill.
 */
export function gsiPlays(
  totals: GsiTotals | null,
  u: { kills?: number; deaths?: number; kill_count?: number | null },
): { plays: Play[]; totals: GsiTotals } {
  const kills = Number(u.kills) || 0;
  const deaths = Number(u.deaths) || 0;
  const kc = typeof u.kill_count === 'number' && Number.isFinite(u.kill_count) ? u.kill_count : null;
  const kill: Play = { event: 'kill', count: Math.max(1, Math.floor(kc ?? 0)) };
  const plays: Play[] = [];
  if (totals) {
    if (kills > totals.kills) plays.push(kill);
    if (deaths > totals.deaths) plays.push({ event: 'death', count: 1 });
  } else if (kc !== null) {
    if (kc <= 0) plays.push({ event: 'death', count: 1 });
    else if (kills > 0) plays.push(kill);
  } else {
    plays.push(kills > 0 ? kill : { event: 'death', count: 1 });
  }
  return { plays, totals: { kills, deaths } };
}

// ---- League of Legends live-client events

export interface LolMemory {
  lastId: number;
  streak: Streak;
}

export interface LolEvent {
  EventID?: number;
  EventName?: string;
  EventTime?: number;
  KillerName?: string;
  VictimName?: string;
}

const baseName = (n: unknown) => (typeof n === 'string' ? n.split('#')[0]!.trim().toLowerCase() : '');
const sameName = (a: unknown, b: unknown) => {
  const x = baseName(a);
  return x !== '' && x === baseName(b);
};

export function lolPlays(
  mem: LolMemory,
  events: readonly LolEvent[],
  player: string,
  now: number,
): { plays: Play[]; memory: LolMemory } {
  const fresh = events
    .filter((e) => e.EventName === 'ChampionKill' && typeof e.EventID === 'number' && e.EventID > mem.lastId)
    .sort((a, b) => (a.EventID as number) - (b.EventID as number));
  let streak = mem.streak;
  const plays: Play[] = [];
  for (const e of fresh) {
    if (sameName(e.KillerName, player)) {
      const t = typeof e.EventTime === 'number' && Number.isFinite(e.EventTime) ? e.EventTime * 1000 : now;
      streak = advanceStreak(streak, t);
      plays.push({ event: 'kill', count: streak.count });
    } else if (sameName(e.VictimName, player)) {
      streak = newStreak();
      plays.push({ event: 'death', count: 1 });
    }
  }
  const last = fresh[fresh.length - 1];
  return { plays, memory: { lastId: last ? (last.EventID as number) : mem.lastId, streak } };
}

// ---- OCR parsers

export interface OcrMemory {
  lastKillTime: number;
  lastDeathTime: number;
  /** The last defeat count read (yj); null until the first reading, which is a baseline. */
  lastYjKillCount: number | null;
}

export const newOcrMemory = (): OcrMemory => ({ lastKillTime: 0, lastDeathTime: 0, lastYjKillCount: null });

export const BOT_NAMES: readonly string[] = [
  '阿萨拉卫队士兵',
  '阿萨拉盾兵',
  '阿萨拉狙击兵',
  '阿萨拉火箭兵',
  '阿萨拉喷火兵',
  '阿萨拉重机枪兵',
  '赛伊德',
  '阿萨拉精英护卫',
  '阿萨拉死囚',
  '哈夫克普通卫兵',
  '哈夫克盾兵',
  '哈夫克狙击兵',
  '哈夫克喷火兵',
  '哈夫克重机枪兵',
  '地狱黑鲨·雷斯',
  '雷斯贴身护卫',
  '罗米修斯博士',
  '博士护卫',
  '哈德森亲卫',
  '沼泽鳄鱼',
  '黑鲨',
];

export interface OcrResult {
  events: GameEvent[];
  memory: OcrMemory;
}

function detected(mem: OcrMemory, kill: boolean, death: boolean, now: number): OcrResult {
  const events: GameEvent[] = [];
  const memory = { ...mem };
  if (kill) {
    events.push('kill');
    memory.lastKillTime = now;
  }
  if (death) {
    events.push('death');
    memory.lastDeathTime = now;
  }
  return { events, memory };
}

export function parseDeltaforce(texts: readonly string[], mem: OcrMemory, now: number, killCd: number): OcrResult {
  const feed = texts[0] ?? '';
  const status = texts[1] ?? '';
  const kill =
    (feed.includes('击败') || feed.includes('击倒')) &&
    !BOT_NAMES.some((b) => feed.includes(b)) &&
    now - mem.lastKillTime > killCd;
  const death = status.includes('等待救援') && now - mem.lastDeathTime > 30_000;
  return detected(mem, kill, death, now);
}

const PUBG_DEATH_WORDS = ['死亡', '倒地', '身亡'];
const PUBG_VERBS = ['淘汰', '击倒', '擊殺', '擊倒'];

export function parsePubg(texts: readonly string[], mem: OcrMemory, now: number, killCd: number): OcrResult {
  const text = texts[0] ?? '';
  const p = Math.max(text.lastIndexOf('你'), text.lastIndexOf('您'));
  if (p < 0) return { events: [], memory: mem };
  const verb = PUBG_VERBS.find((w) => text.includes(w));
  const at = verb ? text.indexOf(verb) : -1;
  const by = text.indexOf('被');
  const isDeath =
    PUBG_DEATH_WORDS.some((w) => text.includes(w)) ||
    (verb !== undefined && (text.includes('被' + verb) || (by >= 0 && by < at) || p > at));
  if (isDeath) return detected(mem, false, now - mem.lastDeathTime > DEATH_COOLDOWN_MS, now);
  const kill = verb !== undefined && p < at && now - mem.lastKillTime > killCd;
  return detected(mem, kill, false, now);
}

export function parseYj(texts: readonly string[], mem: OcrMemory, now: number): OcrResult {
  const m = /击败\s*(\d+)/.exec(texts[0] ?? '');
  const n = m ? Number(m[1]) : null;
  const kill = n !== null && mem.lastYjKillCount !== null && n > mem.lastYjKillCount;
  const death = (texts[1] ?? '').includes('击败了你') && now - mem.lastDeathTime > DEATH_COOLDOWN_MS;
  const r = detected(mem, kill, death, now);
  if (n !== null) r.memory.lastYjKillCount = n;
  return r;
}
