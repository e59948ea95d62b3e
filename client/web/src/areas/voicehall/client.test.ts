// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { createAppStore } from '../../shared/store';
import type { SocketHandlers } from '../../shared/socket';
import { createHallClient, type AudioLike } from './client';
import type { Hall, HallMessage } from './types';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

function setup() {
  const log: string[] = [];
  const hallOf = (id: number): Hall => ({
    id,
    name: `厅${id}`,
    visibility: 'public',
    status: 'active',
    seats: [],
    online_members: [],
  });
  const gates = {
    enter: null as ReturnType<typeof deferred<Hall>> | null,
    leave: null as ReturnType<typeof deferred<void>> | null,
  };
  let pages: HallMessage[][] = [];
  const api = {
    enterHall: vi.fn(async (id: number, code: string) => {
      log.push(`enter ${id} ${code}`);
      if (gates.enter) return gates.enter.promise;
      return hallOf(id);
    }),
    leaveHall: vi.fn(async (id: number) => {
      log.push(`leave ${id}`);
      if (gates.leave) await gates.leave.promise;
      log.push(`left ${id}`);
    }),
    hallMessages: vi.fn(async (_id: number, after: number, limit = 0) => {
      log.push(`messages ${after} ${limit}`);
      return limit ? (pages.shift() ?? []) : [];
    }),
    hallDetail: vi.fn(async (id: number) => (log.push(`detail ${id}`), hallOf(id))),
  };
  const sockets: Array<{ path: string; h: SocketHandlers<unknown>; disposed: boolean }> = [];
  const subscribe = (path: string, h: SocketHandlers<unknown>) => {
    const s = { path, h, disposed: false };
    sockets.push(s);
    return { send: () => false, dispose: () => void (s.disposed = true) };
  };
  const audios: Array<AudioLike & { url: string; playResult: ReturnType<typeof deferred<void>> }> = [];
  const createAudio = (url: string) => {
    const a = {
      url,
      volume: 1,
      currentTime: 0,
      onended: null,
      onerror: null,
      pause: () => {},
      playResult: deferred<void>(),
      play: () => a.playResult.promise,
    } as (typeof audios)[number];
    audios.push(a);
    return a;
  };
  const store = createAppStore({ restore: async () => null });
  const client = createHallClient({
    api,
    subscribe: subscribe as never,
    store: () => store,
    createAudio,
    origin: () => 'http://api.test',
    volume: () => 0.5,
  });
  return { client, api, log, gates, sockets, audios, store, setPages: (p: HallMessage[][]) => (pages = p) };
}

const msg = (id: number): HallMessage => ({ id, kind: 'user', content: `m${id}` });

describe('hall session', () => {
  it("entering B while in A sends A's leave first and waits for it", async () => {
    const t = setup();
    await t.client.enter(1);
    t.gates.leave = deferred();
    const entering = t.client.enter(2);
    await flush();
    expect(t.log.slice(-1)).toEqual(['leave 1']);
    t.gates.leave.resolve();
    expect(await entering).toBe(true);
    expect(t.log.slice(2)).toEqual(['leave 1', 'left 1', 'enter 2 ', 'messages 0 0']);
    expect(t.client.currentHallId()).toBe(2);
    expect(t.sockets.map((s) => [s.path, s.disposed])).toEqual([
      ['/ws/hall/1', true],
      ['/ws/hall/2', false],
    ]);
  });

  it('a late enter after leaving sends a leave; one after re-entering the same hall sends none', async () => {
    const t = setup();
    t.gates.enter = deferred();
    const first = t.client.enter(5);
    await flush();
    t.client.leave();
    t.gates.enter.resolve({ id: 5, name: 'x', visibility: 'public', status: 'active' });
    expect(await first).toBe(false);
    expect(t.api.leaveHall.mock.calls).toEqual([[5]]);

    const u = setup();
    u.gates.enter = deferred();
    const a = u.client.enter(7);
    await flush();
    const b = u.client.enter(7); // re-entry of the same hall while the first is in flight
    await flush();
    u.gates.enter.resolve({ id: 7, name: 'x', visibility: 'public', status: 'active' });
    expect(await a).toBe(false);
    expect(await b).toBe(true);
    expect(u.api.leaveHall).not.toHaveBeenCalled();
  });

  it('a private hall entered once with its code is re-entered without it', async () => {
    const t = setup();
    await t.client.enter(3, 'AB12CD');
    t.client.leave();
    await t.client.enter(3);
    expect(t.api.enterHall.mock.calls).toEqual([
      [3, 'AB12CD'],
      [3, 'AB12CD'],
    ]);
  });

  it('refuses hall ids that are not positive integers before any request', async () => {
    const t = setup();
    for (const bad of [0, -1, 1.5, '1/../2' as unknown as number]) await expect(t.client.enter(bad)).rejects.toThrow();
    expect(t.api.enterHall).not.toHaveBeenCalled();
  });

  it('catch-up on open stops below 100 and after 10 pages, then reads the detail', async () => {
    const t = setup();
    const page = (from: number, n: number) => Array.from({ length: n }, (_, i) => msg(from + i));
    t.setPages([page(1, 100), page(101, 40)]);
    await t.client.enter(1);
    t.sockets[0]!.h.onStatus!('open');
    await flush();
    expect(t.log.filter((l) => l.startsWith('messages') || l.startsWith('detail'))).toEqual([
      'messages 0 0',
      'messages 0 100',
      'messages 100 100',
      'detail 1',
    ]);
    expect(t.store.getState().voiceHall.messages).toHaveLength(140);
    expect(t.store.getState().voiceHall.connected).toBe(true);

    const u = setup();
    u.setPages(Array.from({ length: 12 }, (_, i) => page(i * 100 + 1, 100)));
    await u.client.enter(1);
    u.sockets[0]!.h.onStatus!('open');
    await flush();
    await flush();
    expect(u.api.hallMessages.mock.calls.filter((c) => c[2] === 100)).toHaveLength(10);
    expect(u.api.hallDetail).toHaveBeenCalledTimes(1);
  });

  it('"hall_closed" toasts once and returns to no hall', async () => {
    const t = setup();
    await t.client.enter(1);
    const toasts: string[] = [];
    t.store.subscribe((s, p) => s.ui.toastMessage !== p.ui.toastMessage && toasts.push(s.ui.toastMessage));
    t.sockets[0]!.h.onMessage!({ type: 'hall_closed' });
    t.sockets[0]!.h.onMessage!({ type: 'hall_closed' });
    expect(toasts).toEqual(['语音厅已解散']);
    expect(t.client.currentHallId()).toBeNull();
    expect(t.store.getState().voiceHall.currentHallId).toBeNull();
  });

  it('a failed message fetch leaves the hall again and throws', async () => {
    const t = setup();
    t.api.hallMessages.mockRejectedValueOnce(new Error('加载语音厅消息失败 (500)'));
    await expect(t.client.enter(4)).rejects.toThrow('加载语音厅消息失败');
    expect(t.api.leaveHall.mock.calls).toEqual([[4]]);
  });
});

describe('host speech queue', () => {
  it('host replies play in order; after a refusal the next waits for the retry', async () => {
    const t = setup();
    const states: unknown[] = [];
    t.client.queue.setListener((s) => states.push(s));
    await t.client.enter(1);
    const ev = (id: number, url: string) =>
      t.sockets[0]!.h.onMessage!({ type: 'host_speaking', message_id: id, host_id: 9, audio_url: url });
    ev(10, '/audio/10.mp3');
    ev(11, 'https://cdn.test/11.mp3');
    expect(t.audios.map((a) => a.url)).toEqual(['http://api.test/audio/10.mp3']);
    t.audios[0]!.playResult.reject(Object.assign(new Error('no gesture'), { name: 'NotAllowedError' }));
    await flush();
    expect(states.at(-1)).toEqual({ messageId: 10, hostId: 9, blocked: true });
    expect(t.audios).toHaveLength(1);
    t.client.queue.retry();
    expect(t.audios).toHaveLength(2);
    t.audios[1]!.playResult.resolve();
    await flush();
    expect(states.at(-1)).toEqual({ messageId: 10, hostId: 9, blocked: false });
    t.audios[1]!.onended!();
    expect(t.audios.map((a) => a.url).at(-1)).toBe('https://cdn.test/11.mp3');
    t.audios[2]!.onended!();
    expect(states.at(-1)).toEqual({ messageId: null, hostId: null, blocked: false });
  });
});
