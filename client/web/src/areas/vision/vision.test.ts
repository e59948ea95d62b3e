// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import type { VisionSnapshot } from './chatVision';
import { latestOnly } from '../../shared/load';
import { autoCloseText, callStatus, durationText, hms, insufficientText } from './texts';
import { backoffMs, createVisionWatcher, type WatcherDeps } from './watcher';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

function watcher(over: Partial<WatcherDeps> = {}) {
  let now = 1_000_000;
  const onAutoClose = vi.fn();
  const w = createVisionWatcher({
    get: async () => ({ active: false }),
    start: async () => ({ active: true, seconds_used: 0 }),
    stop: async () => ({ active: false }),
    now: () => now,
    onChange: () => {},
    onAutoClose,
    ...over,
  });
  return { w, onAutoClose, tick: (ms: number) => (now += ms), now: () => now };
}

describe('vision watcher', () => {
  it('backs off 1, 2, 4, 8 and 16 s after failures, then 30 s, and skips unforced refreshes meanwhile', async () => {
    const get = vi.fn(async (): Promise<VisionSnapshot> => Promise.reject(new Error('down')));
    const t = watcher({ get });
    const waits: number[] = [];
    for (let i = 0; i < 7; i++) {
      await t.w.refresh(true);
      waits.push(t.w.nextAllowed() - t.now());
    }
    expect(waits).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
    expect([1, 6, 7].map(backoffMs)).toEqual([1000, 30000, 30000]);
    const calls = get.mock.calls.length;
    t.tick(29_000);
    await t.w.refresh(false);
    expect(get).toHaveBeenCalledTimes(calls);
    get.mockResolvedValueOnce({ active: true });
    t.tick(1000);
    await t.w.refresh(false);
    expect(t.w.nextAllowed()).toBe(0);
    expect(t.w.view().active).toBe(true);
  });

  it.each(['start', 'stop'] as const)('drops a session answer that arrives after %s', async (op) => {
    const answer = deferred<VisionSnapshot>();
    const t = watcher({
      get: () => answer.promise,
      start: async () => ({ active: true }),
      stop: async () => ({ active: false }),
    });
    const pending = t.w.refresh(true);
    await t.w[op]();
    const after = t.w.view().active;
    answer.resolve({ active: op === 'stop' });
    await pending;
    expect(t.w.view().active).toBe(after);
    expect(after).toBe(op === 'start');
  });

  it('drops an answer in flight when the effect ends, and one failing then does not back off', async () => {
    const answer = deferred<VisionSnapshot>();
    const t = watcher({ get: () => answer.promise });
    const pending = t.w.refresh(true);
    t.w.invalidate();
    answer.reject(new Error('late'));
    await pending;
    expect(t.w.nextAllowed()).toBe(0);
    expect(t.w.view().snapshot).toBeNull();
  });

  it('reports a server-side close for lack of stones once, and not a close by the user', async () => {
    const answers: VisionSnapshot[] = [
      { active: true, seconds_used: 10 },
      { active: false, seconds_used: 12, close_reason: 'insufficient' },
      { active: false, seconds_used: 12, close_reason: 'insufficient' },
      { active: true },
      { active: false, close_reason: 'user' },
    ];
    const t = watcher({ get: async () => answers.shift()! });
    for (let i = 0; i < 5; i++) await t.w.refresh(true);
    expect(t.onAutoClose).toHaveBeenCalledTimes(1);
    expect(t.onAutoClose.mock.calls[0]![0]).toMatchObject({ seconds_used: 12 });
  });

  it('on the own-key road skips the server, toggles a local flag and stops a running platform session', async () => {
    const get = vi.fn(async () => ({ active: true }));
    const stop = vi.fn(async () => ({ active: false }));
    const start = vi.fn(async () => ({ active: true }));
    const t = watcher({ get, stop, start });
    await t.w.refresh(true);
    t.w.setOwnKey(true);
    expect(stop).toHaveBeenCalledTimes(1);
    expect(t.w.view()).toMatchObject({ byok: true, active: false });
    await t.w.refresh(true);
    await t.w.start();
    expect(t.w.view().active).toBe(true);
    expect(get).toHaveBeenCalledTimes(1);
    expect(start).not.toHaveBeenCalled();
    t.w.setOwnKey(false);
    expect(t.w.view().byok).toBe(false);
    t.w.setOwnKey(true);
    expect(t.w.view().active).toBe(false);
  });
});

describe('vision texts', () => {
  it.each([
    [0, '1 分'],
    [29, '1 分'],
    [150, '3 分'],
    [59 * 60, '59 分'],
    [60 * 60, '1 小时'],
    [90 * 60, '1 小时 30 分'],
  ])('auto-close duration of %i s is "%s"', (s, text) => {
    expect(durationText(s)).toBe(text);
  });

  it('writes the auto-close text with the cost, "0.00" when missing', () => {
    expect(autoCloseText({ active: false, seconds_used: 5400, stone_cost: '30.00' })).toBe(
      '灵石余额已用完（本次使用 1 小时 30 分，消耗 30.00 灵石）。充值后可继续开启视界。',
    );
    expect(autoCloseText({ active: false })).toContain('本次使用 1 分，消耗 0.00 灵石');
  });

  it.each([
    [undefined, '视界需要至少 20 灵石才能开启，请先充值。'],
    [20, '服务端判定灵石不足（本机缓存 20 灵石，可能已在别处扣减），请刷新后重试或先充值。'],
    [19, '视界需要至少 20 灵石才能开启（当前余额 19 灵石）。'],
  ])('insufficient text with balance %s', (b, text) => {
    expect(insufficientText(b)).toBe(text);
  });

  it('shows the used time as HH:MM:SS', () => {
    expect([0, 5, 3725, 360000].map(hms)).toEqual(['00:00:00', '00:00:05', '01:02:05', '100:00:00']);
  });

  const at = 10_000;
  it.each([
    [false, 0, 'idle', '正在等待对方接听…'],
    [true, 0, 'listening', '正在等待对方接听… · 已静音'],
    [true, at, 'listening', '通话中 01:05 · 已静音'],
    [false, at, 'listening', '通话中 01:05 · 聆听中'],
    [false, at, 'thinking', '通话中 01:05 · 思考中'],
    [false, at, 'speaking', '通话中 01:05 · 说话中'],
    [false, at, 'idle', '通话中 01:05 · 等待唤醒'],
    [false, at, 'exiting', '通话中 01:05 · 等待唤醒'],
  ] as const)('call status muted=%s answeredAt=%i state=%s', (muted, answeredAt, state, text) => {
    expect(callStatus({ muted, answeredAt, now: at + 65_400, state })).toBe(text);
  });
});

describe('the commentary persona load', () => {
  it('drops a load that answers after a newer change, and any after cancel', async () => {
    const loads = latestOnly<string>();
    const applied: string[] = [];
    const a = deferred<string>();
    const b = deferred<string>();
    loads.run(
      () => a.promise,
      (v) => applied.push(v),
    );
    loads.run(
      () => b.promise,
      (v) => applied.push(v),
    );
    b.resolve('b');
    await b.promise;
    a.resolve('a');
    await a.promise;
    await Promise.resolve();
    expect(applied).toEqual(['b']);
    const c = deferred<string>();
    loads.run(
      () => c.promise,
      (v) => applied.push(v),
    );
    loads.cancel();
    c.resolve('c');
    await c.promise;
    await Promise.resolve();
    expect(applied).toEqual(['b']);
  });
});
