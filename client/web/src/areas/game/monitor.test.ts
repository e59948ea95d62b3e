import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MarkerReport } from '../../generated/commands';
import {
  createGameMonitor,
  DIRECTML_MISSING,
  GSI_CFG_FAILED,
  LOL_CLIENT_MISSING,
  OCR_MODEL_MISSING,
  OCR_PRECHECK_FAILED,
  type GsiUpdate,
  type MonitorDeps,
} from './monitor';

const READY = {
  ready: true,
  models_ready: true,
  runtime_ready: true,
  runtime: { available: true, path: null, source: null, message: '' },
  models: [],
};

function world(over: Partial<MonitorDeps> = {}) {
  const log: string[] = [];
  const errors: string[] = [];
  const changes: boolean[] = [];
  let gsiListener: ((u: GsiUpdate) => void) | null = null;
  let mode = 'voice';
  const deps: MonitorDeps = {
    fetchLiveclientData: async (e) => {
      log.push(`fetch ${e}`);
      throw new Error('no client');
    },
    checkValorantMarker: async () =>
      ({
        rows: [],
        bands: [],
        screen_width: 1920,
        screen_height: 1080,
        row_pitch_frac: 0.0361,
        confirm_frames: 2,
      }) as MarkerReport,
    writeGsiCfg: async () => log.push('write_gsi_cfg'),
    startGsiServer: async (port) => log.push(`start_gsi_server ${port}`),
    stopGsiServer: async () => log.push('stop_gsi_server'),
    onGsiUpdate: (l) => {
      gsiListener = l;
      return () => (gsiListener = null);
    },
    checkOcrModel: async () => READY,
    ocrRegion: async () => '',
    killOcr: async () => log.push('kill_ocr'),
    setPollData: async (a) => log.push(`poll_data ${a.result} #${a.pollCount}`),
    getRandomVoice: async (g, e) => {
      log.push(`get_random_voice ${g} ${e}`);
      return `data:clip-${e}`;
    },
    responseMode: () => mode,
    stopClips: () => log.push('stop clips'),
    playClip: (url) => log.push(`play ${url}`),
    notify: (e, emo) => log.push(`pet-game-event ${e} ${emo}`),
    onMonitoringChange: (on) => changes.push(on),
    onError: (t) => errors.push(t),
    ...over,
  };
  const m = createGameMonitor(deps);
  return {
    m,
    log,
    errors,
    changes,
    gsi: (u: GsiUpdate) => gsiListener?.(u),
    hasGsi: () => gsiListener !== null,
    setMode: (x: string) => (mode = x),
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(5_000_000);
});
afterEach(() => vi.useRealTimers());

describe('starting', () => {
  it('lol without a client: five lookups after 1, 2, 4 and 8 s, then the error and off', async () => {
    const w = world();
    void w.m.startMonitoring('lol');
    await vi.advanceTimersByTimeAsync(0);
    expect(w.log).toEqual(['fetch activeplayer']);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(w.log.filter((l) => l === 'fetch activeplayer')).toHaveLength(4);
    expect(w.errors).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(w.log.filter((l) => l === 'fetch activeplayer')).toHaveLength(5);
    expect(w.errors).toEqual([LOL_CLIENT_MISSING]);
    expect(w.changes).toEqual([true, false]);
    expect(w.m.monitoring).toBe(false);
  });

  it('lol: the name from riotIdGameName, then eventdata polls every second; a kill plays a clip', async () => {
    const events = [{ EventID: 0, EventName: 'GameStart' }];
    const w = world({
      fetchLiveclientData: async (e) =>
        e === 'activeplayer'
          ? JSON.stringify({ riotIdGameName: 'Me', summonerName: 'Other#1' })
          : JSON.stringify({ Events: events }),
    });
    await w.m.startMonitoring('lol');
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.log.filter((l) => l.startsWith('play'))).toEqual([]);
    events.push({ EventID: 1, EventName: 'ChampionKill', KillerName: 'me', VictimName: 'x', EventTime: 30 } as never);
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.log.slice(-4)).toEqual([
      'pet-game-event kill 10',
      'stop clips',
      'get_random_voice lol kill',
      'play data:clip-kill',
    ]);
  });

  it('a stop during the name lookup discards the late answer', async () => {
    let answer!: (s: string) => void;
    const w = world({ fetchLiveclientData: () => new Promise((r) => (answer = r)) });
    void w.m.startMonitoring('lol');
    await vi.advanceTimersByTimeAsync(0);
    w.m.stopMonitoring();
    answer(JSON.stringify({ riotIdGameName: 'Me' }));
    await vi.advanceTimersByTimeAsync(5000);
    expect(w.changes).toEqual([true, false]);
    expect(w.errors).toEqual([]);
  });

  it('csgo: config, server on 31337, updates play; a config failure is reported and the start goes on', async () => {
    const w = world({ writeGsiCfg: () => Promise.reject('未找到 CS2 cfg 目录，请手动指定 game_path') });
    await w.m.startMonitoring('csgo');
    expect(w.errors).toEqual([GSI_CFG_FAILED]);
    expect(w.log).toContain('start_gsi_server 31337');
    w.gsi({ kills: 1, deaths: 0, kill_count: 1 });
    await vi.advanceTimersByTimeAsync(0);
    expect(w.log).toContain('get_random_voice csgo kill');
    w.m.stopMonitoring();
    expect(w.hasGsi()).toBe(false);
    expect(w.log.slice(-2)).toEqual(['stop_gsi_server', 'kill_ocr']);
  });

  it('csgo: a failing server start reports its error and ends monitoring', async () => {
    const w = world({ startGsiServer: () => Promise.reject('绑定端口 31337 失败: in use') });
    await w.m.startMonitoring('csgo');
    expect(w.errors).toEqual(['GSI 服务器启动失败: 绑定端口 31337 失败: in use']);
    expect(w.m.monitoring).toBe(false);
  });

  it('csgo: a run superseded while the server starts stops it again', async () => {
    let started!: () => void;
    const w = world({
      startGsiServer: () => new Promise<void>((r) => (started = r)).then(() => void w.log.push('started')),
    });
    void w.m.startMonitoring('csgo');
    await vi.advanceTimersByTimeAsync(0);
    w.m.stopMonitoring();
    started();
    await vi.advanceTimersByTimeAsync(0);
    expect(w.log.slice(-2)).toEqual(['started', 'stop_gsi_server']);
    expect(w.hasGsi()).toBe(false);
  });

  it.each([
    ['models missing', { ...READY, models_ready: false }, OCR_MODEL_MISSING],
    ['DirectML missing', { ...READY, runtime_ready: false }, DIRECTML_MISSING],
    ['the check error unchanged', { ...READY, error: '无法检查 OCR 依赖。' }, '无法检查 OCR 依赖。'],
  ])('OCR games: %s', async (_label, status, text) => {
    const w = world({ checkOcrModel: async () => status });
    await w.m.startMonitoring('pubg');
    expect(w.errors).toEqual([text]);
    expect(w.changes).toEqual([true, false]);
  });

  it('OCR games: a throwing check reports the pre-check text', async () => {
    const w = world({ checkOcrModel: () => Promise.reject(new Error('x')) });
    await w.m.startMonitoring('yj');
    expect(w.errors).toEqual([OCR_PRECHECK_FAILED]);
  });
});

describe('polling and playing', () => {
  it('ticks never overlap: a slow poll skips the ticks during it', async () => {
    let calls = 0;
    const w = world({
      checkValorantMarker: () => {
        calls++;
        return new Promise((r) =>
          setTimeout(
            () =>
              r({
                rows: [],
                bands: [],
                screen_width: 1,
                screen_height: 1080,
                row_pitch_frac: 0.0361,
                confirm_frames: 2,
              }),
            600,
          ),
        );
      },
    });
    await w.m.startMonitoring('valorant');
    // polls start at 250 ms (done at 850) and 1000 ms (done at 1600), then 1750 ms
    await vi.advanceTimersByTimeAsync(999);
    expect(calls).toBe(1);
    await vi.advanceTimersByTimeAsync(1001);
    expect(calls).toBe(3);
  });

  it('OCR: regions in order, joined for the debug poll, then parsed; "(空)" for nothing', async () => {
    const texts = ['你 使用 M416 淘汰了 X'];
    const w = world({ ocrRegion: async () => texts.shift() ?? '' });
    w.m.setDebugPoll(true);
    await w.m.startMonitoring('pubg');
    await vi.advanceTimersByTimeAsync(2000);
    expect(w.log.filter((l) => l.startsWith('poll_data'))).toEqual([
      'poll_data 你 使用 M416 淘汰了 X #1',
      'poll_data (空) #2',
    ]);
    expect(w.log).toContain('get_random_voice pubg kill');
  });

  it('"llm_text": no clip, still "pet-game-event"; a missing clip plays the built-in sound', async () => {
    const w = world({ getRandomVoice: () => Promise.reject('语音目录为空') });
    await w.m.startMonitoring('csgo');
    w.setMode('llm_text');
    w.gsi({ kills: 1, deaths: 0 });
    await vi.advanceTimersByTimeAsync(0);
    expect(w.log.filter((l) => l.startsWith('play'))).toEqual([]);
    expect(w.log).toContain('pet-game-event kill 10');
    w.setMode('voice');
    w.gsi({ kills: 1, deaths: 1 });
    await vi.advanceTimersByTimeAsync(0);
    expect(w.log.slice(-3)).toEqual(['pet-game-event death 12', 'stop clips', 'play /sounds/death.mp3']);
  });

  it('a match that starts with deaths: the first kill plays a kill only, later updates follow the totals', async () => {
    const w = world();
    await w.m.startMonitoring('csgo');
    w.gsi({ kills: 4, deaths: 2, kill_count: 1 });
    await vi.advanceTimersByTimeAsync(0);
    w.gsi({ kills: 4, deaths: 3, kill_count: 0 });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(w.log.filter((l) => l.startsWith('pet-game-event'))).toEqual([
      'pet-game-event kill 10',
      'pet-game-event death 12',
    ]);
    // a restart forgets the totals: its first update is judged alone again
    w.m.stopMonitoring();
    await w.m.startMonitoring('csgo');
    w.gsi({ kills: 5, deaths: 3, kill_count: 1 });
    await vi.advanceTimersByTimeAsync(0);
    expect(w.log.filter((l) => l.startsWith('pet-game-event')).slice(2)).toEqual(['pet-game-event kill 10']);
  });

  it('stopping cancels a pending delayed play', async () => {
    const w = world();
    await w.m.startMonitoring('csgo');
    w.gsi({ kills: 0, deaths: 1 });
    w.gsi({ kills: 0, deaths: 2 });
    w.m.stopMonitoring();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(w.log.filter((l) => l.startsWith('pet-game-event'))).toEqual(['pet-game-event death 12']);
  });
});
