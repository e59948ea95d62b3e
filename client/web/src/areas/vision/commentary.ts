// In-game commentary: the active persona comments kills and deaths in one short line, from the
// game-state events (CS2) and the live-client event list (League of Legends, read every 10 s).
// One event is processed at a time; events arriving meanwhile wait in a queue of at most 3 and
// are merged. With "llm_vision" a screenshot may go with the event within the interval gate.
// A context generation guards every asynchronous step against stop and context changes.
// `createCommentary` takes its outside world as arguments; the page's one engine is built by the
// commentary service.

import type { GsiKdaUpdate } from '../../generated/events';
import { GAMES, isGameId, killLabel, type GameId } from '../../config/games';
import type { GameScene, LlmResult } from '../ai';
import type { Agent } from '../ai';

export type ResponseMode = 'voice' | 'llm_text' | 'llm_vision';

export interface CommentaryContext {
  agents: Agent[];
  roomId: string;
}

export interface CommentaryReply {
  content: string;
  agentId: string;
  eventText: string;
}

/** The back end's GSI update, read defensively (any field may be missing). */
export type GsiKda = Partial<GsiKdaUpdate>;

interface LolEventRow {
  EventID?: number;
  EventName?: string;
  EventTime?: number;
  KillerName?: string;
  VictimName?: string;
}

export interface CommentaryDeps {
  onGsi: (listener: (u: GsiKda) => void) => () => void;
  fetchLiveclient: (endpoint: 'eventdata' | 'activeplayer') => Promise<string>;
  playerName: (activeplayerBody: string) => string;
  chat: (
    text: string,
    systemPrompt: string,
    o: { images?: string[]; purpose: string; scene?: GameScene },
  ) => Promise<LlmResult>;
  /** The reply text without its emotion marker. */
  replyText: (r: LlmResult) => string;
  responseMode: () => ResponseMode;
  visionSettings: () => { maxEdge: number; eventIntervalMs: number };
  ownVisionSource: () => boolean;
  isVisionActive: (maxAge: number) => Promise<boolean>;
  capture: (maxEdge: number) => Promise<{ base64: string }>;
  personaText: (a: Agent) => string;
  displayName: (a: Agent) => string;
  playtimeLine: () => string;
  log: (line: string) => void;
  now: () => number;
  random: () => number;
  setInterval: (f: () => void, ms: number) => unknown;
  clearInterval: (t: unknown) => void;
}

export interface Commentary {
  startCommentary(onReply: (r: CommentaryReply) => void): void;
  stopCommentary(): void;
  setCommentaryContext(ctx: CommentaryContext | null): void;
  setCommentaryGame(id: string | null): void;
  /** Processes one event (the sources call it; exposed for the page's tests). */
  processEvent(text: string, scene?: GameScene): Promise<void>;
  /** The pending queue's texts. */
  queued(): string[];
}

export const LOL_POLL_MS = 10_000;
export const MAX_QUEUE = 3;
export const VISION_OFF_NOTE = '视界未运行 → 这条只发文字';
export const CAPTURE_FAILED_NOTE = '截图失败（已占坑，本条不再带图）：';

interface Pending {
  text: string;
  scene: GameScene | undefined;
}

const merge = (list: Pending[]): Pending => {
  const first = list[0]?.scene;
  return { text: list.map((p) => p.text).join('；'), scene: first ?? list[list.length - 1]?.scene };
};

const baseName = (n: unknown) => (typeof n === 'string' ? n.split('#')[0]!.trim().toLowerCase() : '');
const isPlayer = (n: unknown, player: string) => {
  const a = baseName(n);
  return a !== '' && a === baseName(player);
};
const num = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export const userText = (event: string, name: string) =>
  `游戏中发生了事件：${event}。作为${name}，对此事件发表一句简短评论（1句话即可，不要超过2句）。`;

export function createCommentary(deps: CommentaryDeps): Commentary {
  let onReply: ((r: CommentaryReply) => void) | null = null;
  let ctx: CommentaryContext | null = null;
  let gen = 0;
  let gameKey: GameId | null = null;
  let busy = false;
  let queue: Pending[] = [];
  let totals: { kills: number; deaths: number } | null = null;
  let lol = { lastTime: 0, lastId: -1, streak: { count: 0, lastAt: 0 }, player: '' };
  let lastShot = 0;
  let offGsi: (() => void) | null = null;
  let timer: unknown = null;
  let running = false;

  const scene = (event: '击杀' | '阵亡', count: number): GameScene | undefined =>
    gameKey
      ? {
          gameKey,
          game: GAMES[gameKey].name,
          event,
          killCount: count,
          killLabel: event === '击杀' && count >= 2 ? killLabel(count) : '',
        }
      : undefined;

  const resetLol = () => {
    lol = { lastTime: 0, lastId: -1, streak: { count: 0, lastAt: 0 }, player: lol.player };
  };

  async function screenshot(): Promise<{ image?: string; note?: string }> {
    if (deps.responseMode() !== 'llm_vision') return {};
    const { maxEdge, eventIntervalMs } = deps.visionSettings();
    if (!deps.ownVisionSource() && !(await deps.isVisionActive(5000))) return { note: VISION_OFF_NOTE };
    const now = deps.now();
    if (eventIntervalMs > 0 && lastShot > 0 && now - lastShot < eventIntervalMs)
      return {
        note: `距上次截图 ${Math.floor((now - lastShot) / 1000)}s，不到 ${Math.round(eventIntervalMs / 1000)}s → 这条只发文字`,
      };
    lastShot = now;
    try {
      return { image: (await deps.capture(maxEdge)).base64 };
    } catch (e) {
      return { note: CAPTURE_FAILED_NOTE + (e instanceof Error ? e.message : String(e)) };
    }
  }

  function shuffled<T>(list: readonly T[]): T[] {
    const a = [...list];
    for (let i = a.length - 1; i > 0; i--) {
      const j = Math.floor(deps.random() * (i + 1));
      [a[i], a[j]] = [a[j]!, a[i]!];
    }
    return a;
  }

  async function processEvent(text: string, sc?: GameScene): Promise<void> {
    if (deps.responseMode() === 'voice') return;
    if (busy) {
      queue.push({ text, scene: sc });
      if (queue.length > MAX_QUEUE)
        queue = [merge(queue.slice(0, queue.length - MAX_QUEUE + 1)), ...queue.slice(queue.length - MAX_QUEUE + 1)];
      return;
    }
    const c = ctx;
    if (!c || c.agents.length === 0) return;
    busy = true;
    const g = gen;
    try {
      const shot = await screenshot();
      if (shot.note) deps.log(`[game-event] ${shot.note}`);
      if (g !== gen) return;
      for (const agent of shuffled(c.agents)) {
        const system = `${deps.personaText(agent)}\n你正在游戏中评论事件。回复要简短、自然、符合性格。1句话。${deps.playtimeLine()}`;
        const o: { images?: string[]; purpose: string; scene?: GameScene } = { purpose: 'game-event' };
        if (shot.image) o.images = [shot.image];
        if (sc) o.scene = sc;
        const r = await deps.chat(userText(text, deps.displayName(agent)), system, o);
        if (g !== gen) return;
        const content = deps.replyText(r).trim();
        if (content) onReply?.({ content, agentId: agent.id, eventText: text });
      }
    } catch {
      // a failed comment ends the round silently
    } finally {
      busy = false;
      if (queue.length) {
        const next = merge(queue);
        queue = [];
        void processEvent(next.text, next.scene);
      }
    }
  }

  function onGsi(u: GsiKda) {
    const kills = num(u.kills) ? u.kills : 0;
    const deaths = num(u.deaths) ? u.deaths : 0;
    const kc = u.kill_count;
    const n = Math.max(1, num(kc) ? Math.floor(kc) : 1);
    const text = `KDA 更新: ${kills}/${deaths}${n >= 2 ? `（${killLabel(n)}）` : ''}`;
    let kind: '击杀' | '阵亡' | null = null;
    if (totals) kind = deaths > totals.deaths ? '阵亡' : kills > totals.kills ? '击杀' : null;
    else if (num(kc)) kind = kc <= 0 ? '阵亡' : kills > 0 ? '击杀' : null;
    else kind = kills > 0 ? '击杀' : '阵亡';
    totals = { kills, deaths };
    if (kind) void processEvent(text, scene(kind, kind === '击杀' ? n : 1));
  }

  async function pollLol() {
    const g = gen;
    try {
      const body = JSON.parse(await deps.fetchLiveclient('eventdata')) as { Events?: LolEventRow[] };
      if (g !== gen || !running) return;
      const events = (Array.isArray(body?.Events) ? body.Events : []).filter(
        (e) => e && num(e.EventTime) && num(e.EventID),
      );
      const newest = events.reduce((m, e) => Math.max(m, e.EventTime!), -Infinity);
      if (lol.lastTime > 0 && events.length && newest < lol.lastTime) resetLol();
      if (!lol.player) {
        try {
          const name = deps.playerName(await deps.fetchLiveclient('activeplayer'));
          if (g !== gen || !running) return;
          lol.player = name;
        } catch {
          // read again at the next poll
        }
      }
      const fresh = events
        .filter((e) => e.EventTime! > lol.lastTime || (e.EventTime === lol.lastTime && e.EventID! > lol.lastId))
        .sort((a, b) => a.EventID! - b.EventID!);
      for (const e of fresh) {
        lol.lastTime = e.EventTime!;
        lol.lastId = e.EventID!;
        if (e.EventName !== 'ChampionKill' || !e.KillerName || !e.VictimName) continue;
        let sc: GameScene | undefined;
        let label = '';
        if (isPlayer(e.KillerName, lol.player)) {
          const t = e.EventTime! * 1000;
          const s = lol.streak;
          lol.streak = { count: s.lastAt > 0 && t - s.lastAt <= 10_000 ? s.count + 1 : 1, lastAt: t };
          const count = lol.streak.count;
          if (count >= 2) label = `（${killLabel(count)}）`;
          sc = scene('击杀', count);
        } else if (isPlayer(e.VictimName, lol.player)) {
          lol.streak = { count: 0, lastAt: 0 };
          sc = scene('阵亡', 1);
        }
        void processEvent(`${e.KillerName} 击杀了 ${e.VictimName}${label}`, sc);
      }
    } catch {
      // the client is not answering: read again at the next poll
    }
  }

  return {
    processEvent,
    queued: () => queue.map((p) => p.text),
    startCommentary(cb) {
      onReply = cb;
      if (running) return;
      running = true;
      offGsi = deps.onGsi(onGsi);
      timer = deps.setInterval(() => void pollLol(), LOL_POLL_MS);
    },
    stopCommentary() {
      onReply = null;
      ctx = null;
      gen++;
      queue = [];
      totals = null;
      lol = { lastTime: 0, lastId: -1, streak: { count: 0, lastAt: 0 }, player: '' };
      offGsi?.();
      offGsi = null;
      if (timer !== null) deps.clearInterval(timer);
      timer = null;
      running = false;
    },
    setCommentaryContext(next) {
      ctx = next;
      gen++;
    },
    setCommentaryGame(id) {
      gameKey = isGameId(id) ? id : null;
    },
  };
}
