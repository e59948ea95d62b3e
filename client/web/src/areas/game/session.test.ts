import { afterEach, describe, expect, it } from 'vitest';
import type { GameId } from '../../config/games';
import { on } from '../../shared/events';
import type { OcrModelStatus } from '../../shared/models';
import { createAppStore } from '../../shared/store';
import { GAME_LOCKED, gameSession, OCR_CHECK_FAILED, OCR_REASON, setCompanionTab } from './session';

const RUNTIME = { available: true, path: null, source: null, message: '' };
const status = (over: Partial<OcrModelStatus> = {}): OcrModelStatus => ({
  ready: true,
  models_ready: true,
  runtime_ready: true,
  runtime: RUNTIME,
  models: [],
  ...over,
});

function world(game: GameId, ocr: OcrModelStatus = status(), page = 'overview') {
  const storage = new Map<string, string>();
  const store = createAppStore({
    storage: {
      getItem: (k) => storage.get(k) ?? null,
      setItem: (k, v) => void storage.set(k, v),
      removeItem: (k) => void storage.delete(k),
    },
    restore: async () => null,
    clear: () => {},
  });
  store.getState().actions.game.setSelectedGame(game);
  const requests: Array<{ kind: string; reason?: string; ready?: () => void }> = [];
  const voice: boolean[] = [];
  const off = on('velq-voice-toggle', (d) => voice.push(d.enabled));
  const check = { status: ocr, calls: 0 };
  const s = gameSession({
    store,
    page: () => page,
    checkOcrModel: async () => (check.calls++, check.status),
    requestModelDownload: (kind, reason, ready) => void requests.push({ kind, reason, ready }),
  });
  const view = () => ({
    game: store.getState().game.selectedGame,
    on: store.getState().game.aiActive,
    toast: store.getState().ui.toastMessage,
  });
  return { s, store, check, requests, voice, view, storage, off };
}

let offs: Array<() => void> = [];
afterEach(() => {
  offs.forEach((f) => f());
  offs = [];
  setCompanionTab(null);
});
const make = (...a: Parameters<typeof world>) => {
  const w = world(...a);
  offs.push(w.off);
  return w;
};

describe('game choice', () => {
  it('is stored while the mode is off and refused with its notice while it is on', async () => {
    const w = make('lol');
    w.s.selectGame('valorant');
    expect([w.view().game, w.storage.get('velq_selected_game')]).toEqual(['valorant', 'valorant']);
    expect(await w.s.setAiActive(true)).toBe(true);
    w.s.selectGame('csgo');
    expect(w.view()).toEqual({ game: 'valorant', on: true, toast: GAME_LOCKED });
  });
});

describe('mode switch', () => {
  it.each([
    ['a game without screen reading goes on at once', 'lol', status(), true, null, ''],
    [
      'a failed OCR check asks for the model',
      'deltaforce',
      status({ error: 'x', models_ready: false }),
      false,
      OCR_CHECK_FAILED,
      '',
    ],
    ['a missing OCR model asks for it', 'deltaforce', status({ models_ready: false }), false, OCR_REASON, ''],
    [
      'a missing runtime shows its message',
      'deltaforce',
      status({ runtime_ready: false, runtime: { ...RUNTIME, message: '运行库缺失' } }),
      false,
      null,
      '运行库缺失',
    ],
  ] as const)('%s', async (_label, game, ocr, on, reason, toast) => {
    const w = make(game, ocr);
    expect(await w.s.setAiActive(true)).toBe(on);
    expect(w.view().on).toBe(on);
    expect(w.requests.map((r) => r.reason)).toEqual(reason ? [reason] : []);
    expect(w.view().toast).toBe(toast);
  });

  it('goes ahead once the requested model is ready, unless the mode was switched off or the monitor stopped first', async () => {
    const w = make('deltaforce', status({ models_ready: false }));
    await w.s.setAiActive(true);
    w.check.status = status();
    w.requests[0]!.ready!();
    await expect.poll(() => w.view().on).toBe(true);

    type World = ReturnType<typeof make>;
    const cancels: Array<[string, (w: World) => unknown]> = [
      ['switched off', (w) => w.s.setAiActive(false)],
      ['monitor stopped', (w) => w.s.monitorRunning(false)],
      ['session ended', (w) => w.s.end()],
      ['asked again', (w) => w.s.setAiActive(true)],
    ];
    for (const [label, cancel] of cancels) {
      const c = make('deltaforce', status({ models_ready: false }));
      await c.s.setAiActive(true);
      await cancel(c);
      const calls = c.check.calls;
      c.requests[0]!.ready!();
      // A switch-on that went ahead would check the model again.
      expect([c.check.calls, c.view().on], label).toEqual([calls, false]);
    }
  });

  it('toggles the voice of the AI partner page on its chat and vision tabs only', async () => {
    for (const [page, tab, heard] of [
      ['companion', 'chat', [true, false]],
      ['companion', 'vision', [true, false]],
      ['companion', 'voice', []],
      ['overview', 'chat', []],
    ] as const) {
      setCompanionTab(tab);
      const w = make('lol', status(), page);
      await w.s.setAiActive(true);
      await w.s.setAiActive(false);
      expect(w.voice, `${page} ${tab}`).toEqual(heard);
    }
  });

  it('follows the monitor; a missing OCR model reported by it asks for the model, other errors show', () => {
    const w = make('pubg');
    w.s.monitorRunning(true);
    expect(w.view().on).toBe(true);
    w.s.monitorRunning(false);
    expect(w.view().on).toBe(false);
    w.s.monitorError('OCR 模型未下载');
    w.s.monitorError('GSI 服务器启动失败: x');
    expect([w.requests.map((r) => [r.kind, r.reason, r.ready]), w.view().toast]).toEqual([
      [['ocr', OCR_REASON, undefined]],
      'GSI 服务器启动失败: x',
    ]);
  });
});
