import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import NodeWebSocket from 'ws';
import { createFakeApi } from '../../../test/fake-api/server.mjs';
import { AUTH_EXPIRED_EVENT, getToken, installSessionGuard, saveSession, saveToken } from '../session';
import { FakeSocket } from './fakeHub.testkit';
import { createSocketHub, REOPEN_DELAY_MS, type SocketLike, type SocketStatus, type Timers } from './socket';

// The page's API origin is the fake API started below, for sockets and the session guard alike.
const api = vi.hoisted(() => ({ url: '' }));
vi.mock('../session/origin', async (importOriginal) => {
  const real = await importOriginal<typeof import('../session/origin')>();
  return {
    ...real,
    apiOrigin: () => api.url,
    apiUrl: (path: string) => api.url + path,
    wsUrl: (path: string) => api.url.replace(/^http/, 'ws') + path,
  };
});

interface FakeApi {
  url: string;
  close(): Promise<void>;
}
let server: FakeApi;

// Echoes JSON as {type: "echo", data} and binary frames reversed.
const echoArea = {
  name: 'echo',
  sockets: {
    '/ws/echo': {
      message: (conn: { send(m: unknown): void }, data: unknown) =>
        conn.send(Buffer.isBuffer(data) ? Buffer.from([...data].reverse()) : { type: 'echo', data }),
    },
  },
};

beforeAll(async () => {
  server = await createFakeApi({ port: 0, areas: [echoArea] });
  api.url = server.url;
  installSessionGuard();
});
afterAll(() => server.close());

const control = async (path: string, body?: unknown) => {
  const r = await fetch(server.url + path, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) });
  return r.json();
};
const openSockets = () => control('/__fixture/ws') as Promise<Array<{ path: string; userId: number }>>;
const requests = async (path: string) =>
  ((await control('/__fixture/requests')) as Array<{ method: string; path: string }>).filter((r) => r.path === path);
const tokenFor = async (phone: string) => ((await control('/__fixture/token', { phone })) as { token: string }).token;

/** Timers the test fires by hand: reopen timing without waiting. */
function manualTimers() {
  const pending = new Map<number, { fn: () => void; ms: number }>();
  let next = 0;
  const timers: Timers = {
    set: (fn, ms) => (pending.set(++next, { fn, ms }), next),
    clear: (id) => pending.delete(id as number),
  };
  return {
    timers,
    delays: () => [...pending.values()].map((p) => p.ms),
    fire: () => {
      const due = [...pending.values()];
      pending.clear();
      for (const p of due) p.fn();
    },
  };
}

function recorder() {
  const messages: unknown[] = [];
  const binary: number[][] = [];
  const statuses: SocketStatus[] = [];
  return {
    messages,
    binary,
    statuses,
    handlers: {
      onMessage: (m: unknown) => messages.push(m),
      onBinary: (b: ArrayBuffer) => binary.push([...new Uint8Array(b)]),
      onStatus: (s: SocketStatus) => statuses.push(s),
    },
  };
}

beforeEach(async () => {
  await control('/__fixture/reset', {});
  localStorage.clear();
  saveSession(await tokenFor('13800000001'), { id: 1001 });
});

describe('socket client against the fake API', () => {
  let clock: ReturnType<typeof manualTimers>;
  let hub: ReturnType<typeof createSocketHub>;
  const disposers: Array<() => void> = [];
  beforeEach(() => {
    clock = manualTimers();
    // The page's WebSocket is the browser's; here the ws package's speaks the same interface.
    hub = createSocketHub({
      timers: clock.timers,
      createSocket: (u, p) => new NodeWebSocket(u, p) as unknown as SocketLike,
    });
  });
  afterEach(() => {
    for (const d of disposers.splice(0)) d();
  });
  const subscribe = (path = '/ws/echo') => {
    const r = recorder();
    const sub = hub.subscribe(path, r.handlers);
    disposers.push(sub.dispose);
    return { ...r, sub };
  };

  it('shares one socket per path, authenticated by the bearer subprotocol, with JSON and binary frames both ways', async () => {
    const a = subscribe();
    const b = subscribe();
    await vi.waitFor(() => expect([a.sub.status(), b.sub.status()]).toEqual(['open', 'open']));
    expect(await openSockets()).toEqual([{ path: '/ws/echo', userId: 1001 }]);

    expect(a.sub.send({ hi: 1 })).toBe(true);
    expect(b.sub.send(new Uint8Array([1, 2, 3]))).toBe(true);
    await control('/__fixture/ws/send', { path: '/ws/echo', message: { type: 'pushed' } });
    await control('/__fixture/ws/send', { path: '/ws/echo', binary: Buffer.from([9, 8]).toString('base64') });
    await vi.waitFor(() => expect(b.messages.length + b.binary.length).toBe(4));
    for (const r of [a, b]) {
      expect(r.messages).toEqual([{ type: 'echo', data: { hi: 1 } }, { type: 'pushed' }]);
      expect(r.binary).toEqual([
        [3, 2, 1],
        [9, 8],
      ]);
    }
    expect(await requests('/ws/echo')).toEqual([
      expect.objectContaining({ method: 'WS', authorized: true }),
      expect.anything(),
      expect.anything(),
    ]);
  });

  it('opens a closed socket again after 3 s, not before', async () => {
    const a = subscribe();
    await vi.waitFor(() => expect(a.sub.status()).toBe('open'));
    await control('/__fixture/ws/close', { path: '/ws/echo' });
    await vi.waitFor(() => expect(a.statuses.at(-1)).toBe('connecting'));
    expect(clock.delays()).toEqual([REOPEN_DELAY_MS]);
    expect(await openSockets()).toEqual([]);
    clock.fire();
    await vi.waitFor(() => expect(a.sub.status()).toBe('open'));
    expect((await requests('/ws/echo')).filter((r) => r.method === 'WS')).toHaveLength(2);
    expect(a.statuses).toEqual(['connecting', 'open', 'connecting', 'open']);
  });

  it('reopens at once with the new token when the token changes', async () => {
    const a = subscribe();
    await vi.waitFor(() => expect(a.sub.status()).toBe('open'));
    saveToken(await tokenFor('13800000002'));
    await vi.waitFor(async () => expect(await openSockets()).toEqual([{ path: '/ws/echo', userId: 1002 }]));
    await vi.waitFor(() => expect(a.sub.status()).toBe('open'));
    expect(clock.delays()).toEqual([]);
  });

  it('closes for good when the last subscriber disposes', async () => {
    const a = subscribe();
    const b = subscribe();
    await vi.waitFor(() => expect(b.sub.status()).toBe('open'));
    a.sub.dispose();
    expect(a.sub.send({ x: 1 })).toBe(false);
    expect(await openSockets()).toHaveLength(1);
    b.sub.dispose();
    await vi.waitFor(async () => expect(await openSockets()).toEqual([]));
    expect(clock.delays()).toEqual([]);
    expect(hub.paths()).toEqual([]);
    saveToken(await tokenFor('13800000002')); // a token change opens nothing either
    expect((await requests('/ws/echo')).filter((r) => r.method === 'WS')).toHaveLength(1);
  });

  it('ends the session once through the session guard when the server rejects the token, and stays closed', async () => {
    const expired = vi.fn();
    window.addEventListener(AUTH_EXPIRED_EVENT, expired);
    await control('/__fixture/revoke', { phone: '13800000001' });
    const a = subscribe();
    const b = subscribe('/ws/other');
    await vi.waitFor(() => expect([a.sub.status(), b.sub.status()]).toEqual(['closed', 'closed']));
    window.removeEventListener(AUTH_EXPIRED_EVENT, expired);
    expect(expired).toHaveBeenCalledTimes(1);
    expect(getToken()).toBeNull();
    expect(clock.delays()).toEqual([]);
    expect((await requests('/ws/echo')).map((r) => r.method)).toEqual(['WS']);
  });
});

describe('socket client generations', () => {
  it("drops a superseded socket's late events and asks about a refused token before retrying", async () => {
    const made: FakeSocket[] = [];
    let listener: (t: string | null) => void = () => {};
    let token: string | null = 'one';
    const asked: string[] = [];
    const clock = manualTimers();
    const hub = createSocketHub({
      url: (p) => `ws://x${p}`,
      createSocket: (u, p) => {
        const s = new FakeSocket(u, p);
        made.push(s);
        return s;
      },
      timers: clock.timers,
      token: () => token,
      onToken: (fn) => ((listener = fn), () => {}),
      tokenRejected: async (t) => (asked.push(t), false),
    });
    const r = recorder();
    const sub = hub.subscribe('/ws/x', r.handlers);
    const first = made[0]!;
    expect([first.protocols, first.binaryType]).toEqual([['bearer.one'], 'arraybuffer']);
    const late = { open: first.onopen!, message: first.onmessage!, close: first.onclose! };
    token = 'two';
    listener('two');
    // Still connecting: closed as soon as it opens (the engine logs a close before that).
    expect(first.closed).toBe(false);
    first.open();
    expect(first.closed).toBe(true);
    late.message({ data: '{"stale":true}' });
    late.close({});
    expect(r.messages).toEqual([]);
    expect(clock.delays()).toEqual([]);

    const second = made[1]!;
    second.onclose!({}); // refused before it opened
    await vi.waitFor(() => expect(clock.delays()).toEqual([REOPEN_DELAY_MS]));
    expect(asked).toEqual(['two']);
    clock.fire();
    made[2]!.onopen!({});
    made[2]!.onmessage!({ data: 'not json' });
    made[2]!.onmessage!({ data: '{"fresh":true}' });
    expect(r.messages).toEqual([{ fresh: true }]);
    sub.dispose();
  });
});
