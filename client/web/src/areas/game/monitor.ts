// The game monitor: per game type it learns of kills and deaths (live-client events, the
// kill-marker detector, the CS2 game-state server, OCR of screen regions) and plays each event
// through the play scheduler. A run number guards every asynchronous step, so a stop or restart
// discards late results. `createGameMonitor` takes its outside world as arguments; the service
// component (GameMonitor.tsx) hands the real one.

import * as cmd from '../../generated/commands';
import type { MarkerReport } from '../../generated/commands';
import type { GsiKdaUpdate } from '../../generated/events';
import { GAMES, isOcrGame, type GameEntry, type GameId } from '../../config/games';
import { subscribeAppEvent, SOUNDS } from '../../shared/boot';
import { checkOcrModel, ocrRegion, type OcrModelStatus } from '../../shared/models';
import { DIRECTML_MISSING } from './notices';
import {
  createPlayScheduler,
  gsiPlays,
  killCooldown,
  lolPlays,
  newOcrMemory,
  newStreak,
  newTracker,
  parseDeltaforce,
  parsePubg,
  parseYj,
  realClock,
  updateTracker,
  type Clock,
  type GameEvent,
  type GsiTotals,
  type LolEvent,
  type LolMemory,
  type OcrMemory,
  type Play,
  type Tracker,
} from './rules';

export { DIRECTML_MISSING };
export const LOL_CLIENT_MISSING = '未检测到英雄联盟客户端，无法开始陪伴';
export const GSI_CFG_FAILED = '无法自动写入 GSI cfg，请确保 CS2 已安装';
export const GSI_START_FAILED = 'GSI 服务器启动失败: ';
export const OCR_MODEL_MISSING = 'OCR 模型未下载，请在「顶栏齿轮 › 偏好设置 › 本地模型」里下载后重试';
export const OCR_PRECHECK_FAILED = 'OCR 依赖预检失败，已停止监控。请重启应用后重试，仍失败请重新安装最新版客户端';
export const GSI_PORT = 31337;
export const GSI_CFG = Object.freeze({ port: GSI_PORT, game_path: null, timeout: 5, throttle: 0.5, heartbeat: 30 });
export const NAME_WAITS_MS: readonly number[] = [1000, 2000, 4000, 8000];
export const FALLBACK_SOUND: Record<GameEvent, string> = { kill: SOUNDS.kill, death: SOUNDS.death };
export const EMOTION: Record<GameEvent, string> = { kill: '10', death: '12' };

/** The back end's GSI update, read defensively (any field may be missing). */
export type GsiUpdate = Partial<GsiKdaUpdate>;

export interface MonitorDeps {
  clock?: Clock;
  fetchLiveclientData(endpoint: string): Promise<string>;
  checkValorantMarker(): Promise<MarkerReport>;
  writeGsiCfg(): Promise<unknown>;
  startGsiServer(port: number): Promise<unknown>;
  stopGsiServer(): Promise<unknown>;
  onGsiUpdate(listener: (u: GsiUpdate) => void): () => void;
  checkOcrModel(): Promise<OcrModelStatus>;
  ocrRegion(x: number, y: number, w: number, h: number): Promise<string>;
  killOcr(): Promise<unknown>;
  setPollData(args: {
    game: string;
    result: string;
    imageBase64: null;
    pollCount: number;
    elapsedMs: number;
  }): Promise<unknown>;
  getRandomVoice(game: string, gameevent: GameEvent): Promise<string>;
  /** "voice" plays clips; any other mode only notifies. */
  responseMode(): string;
  /** Stops every clip the page plays. */
  stopClips(): void;
  playClip(url: string): void;
  /** "pet-game-event". */
  notify(event: GameEvent, emotionId: string): void;
  onMonitoringChange(on: boolean): void;
  onError(text: string): void;
  /** Every played event (the commentary's and the tests' view). */
  onPlay?(game: GameId, play: Play): void;
}

export interface GameMonitor {
  readonly monitoring: boolean;
  startMonitoring(game: GameId): Promise<void>;
  stopMonitoring(): void;
  setDebugPoll(on: boolean): void;
  /** Unmounting: timers, the subscription and pending plays end; nothing is reported. */
  dispose(): void;
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : String(e));

export function playerName(body: string): string {
  try {
    const a = JSON.parse(body) as { riotIdGameName?: unknown; summonerName?: unknown };
    if (typeof a.riotIdGameName === 'string' && a.riotIdGameName.trim()) return a.riotIdGameName.trim();
    if (typeof a.summonerName === 'string') return a.summonerName.split('#')[0]!.trim();
  } catch {
    // not the live client's answer
  }
  return '';
}

export function createGameMonitor(deps: MonitorDeps): GameMonitor {
  const clock = deps.clock ?? realClock;
  let run = 0;
  let monitoring = false;
  let ticking = false;
  let pollTimer: ReturnType<typeof setInterval> | null = null;
  let offGsi: (() => void) | null = null;
  let game: GameEntry = GAMES.lol;
  let debugPoll = false;
  let pollCount = 0;
  let startedAt = 0;
  let lol: LolMemory = { lastId: -1, streak: newStreak() };
  let lolName = '';
  // Failed live-client reads are counted, as the monitor state keeps them; nothing reads the count yet.
  // eslint-disable-next-line @typescript-eslint/no-unused-vars
  let lolFailCount = 0;
  let ocr: OcrMemory = newOcrMemory();
  let tracker: Tracker = newTracker();
  let gsi: GsiTotals | null = null;

  const scheduler = createPlayScheduler(clock, (p) => playNow(p));

  function playNow(p: Play): void {
    const id = game.id;
    deps.onPlay?.(id, p);
    deps.notify(p.event, EMOTION[p.event]);
    deps.stopClips();
    if (deps.responseMode() !== 'voice') return;
    deps.getRandomVoice(id, p.event).then(
      (url) => deps.playClip(url),
      () => deps.playClip(FALLBACK_SOUND[p.event]),
    );
  }

  function setMonitoring(on: boolean): void {
    if (monitoring === on) return;
    monitoring = on;
    deps.onMonitoringChange(on);
  }

  function fail(r: number, text: string): void {
    if (r !== run) return;
    deps.onError(text);
    halt();
    setMonitoring(false);
  }

  /** Ends the current run: its timer, subscription and pending plays. */
  function invalidate(): void {
    run++;
    ticking = false;
    scheduler.cancelAll();
    if (pollTimer !== null) clearInterval(pollTimer);
    pollTimer = null;
    if (offGsi) {
      offGsi();
      offGsi = null;
      deps.stopGsiServer().catch(() => {});
    }
  }

  function halt(): void {
    invalidate();
    deps.killOcr().catch(() => {});
  }

  const sleep = (ms: number) => new Promise<void>((resolve) => clock.setTimeout(resolve, ms));

  async function lookUpName(r: number): Promise<string> {
    for (let attempt = 0; attempt < 5; attempt++) {
      if (attempt > 0) await sleep(NAME_WAITS_MS[attempt - 1]!);
      if (r !== run) return '';
      try {
        const name = playerName(await deps.fetchLiveclientData('activeplayer'));
        if (r !== run) return '';
        if (name) return name;
      } catch {
        // the client may not be up yet
      }
    }
    return '';
  }

  async function pollLol(r: number): Promise<void> {
    let events: LolEvent[];
    try {
      const body = JSON.parse(await deps.fetchLiveclientData('eventdata')) as { Events?: LolEvent[] };
      events = Array.isArray(body?.Events) ? body.Events : [];
    } catch {
      if (r === run) lolFailCount++;
      return;
    }
    if (r !== run) return;
    lolFailCount = 0;
    const d = lolPlays(lol, events, lolName, clock.now());
    lol = d.memory;
    for (const p of d.plays) scheduler.request(p.event, p.count);
  }

  async function pollMarker(r: number): Promise<void> {
    const report = await deps.checkValorantMarker();
    if (r !== run) return;
    const d = updateTracker(tracker, clock.now(), {
      rows: (report.rows ?? []) as Array<{ event?: string; y0: number; y1: number }>,
      screen_height: report.screen_height,
      row_pitch_frac: report.row_pitch_frac,
      confirm_frames: report.confirm_frames,
    });
    tracker = d.tracker;
    for (const p of d.fired) scheduler.request(p.event, p.count, true);
  }

  async function pollOcr(r: number): Promise<void> {
    const texts: string[] = [];
    for (const reg of game.profiles.default.regions) {
      let t = '';
      try {
        t = (await deps.ocrRegion(reg.x, reg.y, reg.w, reg.h)).trim();
      } catch {
        t = '';
      }
      if (r !== run) return;
      texts.push(t);
    }
    const joined = texts.join(' | ').trim();
    if (debugPoll) {
      deps
        .setPollData({
          game: game.id,
          result: joined || '(空)',
          imageBase64: null,
          pollCount,
          elapsedMs: clock.now() - startedAt,
        })
        .catch(() => {});
    }
    if (!joined) return;
    const now = clock.now();
    const cd = killCooldown(game.type);
    const d =
      game.type === 'deltaforce'
        ? parseDeltaforce(texts, ocr, now, cd)
        : game.type === 'pubg'
          ? parsePubg(texts, ocr, now, cd)
          : parseYj(texts, ocr, now);
    ocr = d.memory;
    for (const e of d.events) scheduler.request(e, 1);
  }

  function startPolling(r: number): void {
    const interval = game.type === 'marker' ? 250 : 1000;
    pollTimer = setInterval(() => {
      if (r !== run || ticking) return;
      ticking = true;
      pollCount++;
      const job = game.type === 'kda' ? pollLol(r) : game.type === 'marker' ? pollMarker(r) : pollOcr(r);
      job
        .catch(() => {})
        .finally(() => {
          if (r === run) ticking = false;
        });
    }, interval);
  }

  async function startGsi(r: number): Promise<void> {
    try {
      await deps.writeGsiCfg();
    } catch {
      if (r !== run) return;
      deps.onError(GSI_CFG_FAILED);
    }
    if (r !== run) return;
    try {
      await deps.startGsiServer(GSI_PORT);
    } catch (e) {
      return fail(r, GSI_START_FAILED + messageOf(e));
    }
    if (r !== run) {
      // superseded while starting: the server this run started goes again
      deps.stopGsiServer().catch(() => {});
      return;
    }
    offGsi = deps.onGsiUpdate((u) => {
      if (r !== run) return;
      const d = gsiPlays(gsi, u ?? {});
      gsi = d.totals;
      for (const p of d.plays) scheduler.request(p.event, p.count);
    });
  }

  async function checkOcr(r: number): Promise<boolean> {
    let s: OcrModelStatus;
    try {
      s = await deps.checkOcrModel();
    } catch {
      fail(r, OCR_PRECHECK_FAILED);
      return false;
    }
    if (r !== run) return false;
    if (s.error) fail(r, s.error);
    else if (!s.models_ready) fail(r, OCR_MODEL_MISSING);
    else if (!s.runtime_ready) fail(r, DIRECTML_MISSING);
    else return true;
    return false;
  }

  return {
    get monitoring() {
      return monitoring;
    },
    async startMonitoring(id) {
      invalidate();
      const r = run;
      game = GAMES[id];
      setMonitoring(true);
      startedAt = clock.now();
      pollCount = 0;
      lol = { lastId: -1, streak: newStreak() };
      lolName = '';
      lolFailCount = 0;
      ocr = newOcrMemory();
      tracker = newTracker();
      gsi = null;
      scheduler.reset();
      scheduler.setKillCooldown(killCooldown(game.type));
      if (game.type === 'kda') {
        const name = await lookUpName(r);
        if (r !== run) return;
        if (!name) return fail(r, LOL_CLIENT_MISSING);
        lolName = name;
      } else if (game.type === 'gsi') {
        return startGsi(r);
      } else if (isOcrGame(game)) {
        if (!(await checkOcr(r))) return;
      }
      if (r === run) startPolling(r);
    },
    stopMonitoring() {
      halt();
      setMonitoring(false);
    },
    setDebugPoll(on) {
      debugPoll = on;
    },
    dispose() {
      halt();
      monitoring = false;
    },
  };
}

/** The back end's side of the monitor; the page supplies the rest. */
export const BACKEND = {
  fetchLiveclientData: (endpoint: string) => cmd.fetchLiveclientData({ endpoint }),
  checkValorantMarker: () => cmd.checkValorantMarker(),
  writeGsiCfg: () => cmd.writeGsiCfg({ params: { ...GSI_CFG } }),
  startGsiServer: (port: number) => cmd.startGsiServer({ port }),
  stopGsiServer: () => cmd.stopGsiServer(),
  onGsiUpdate: (listener: (u: GsiUpdate) => void) => subscribeAppEvent<GsiUpdate>('GsiKdaUpdate', listener),
  checkOcrModel,
  ocrRegion,
  killOcr: () => cmd.killOcr(),
  setPollData: (args: { game: string; result: string; imageBase64: null; pollCount: number; elapsedMs: number }) =>
    cmd.setPollData(args),
  getRandomVoice: (game: string, gameevent: GameEvent) => cmd.getRandomVoice({ game, gameevent }),
} satisfies Partial<MonitorDeps>;
