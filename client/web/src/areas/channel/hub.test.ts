// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import NodeWebSocket from 'ws';
import { createFakeApi } from '../../../test/fake-api/server.mjs';
import { createSocketHub, type SocketLike, type SocketStatus } from '../../shared/socket';
import { createChannelSocket } from './socket';
import type { ChannelEvent } from './types';

let server: { url: string; close(): Promise<void> };
beforeAll(async () => {
  server = await createFakeApi({ port: 0 });
});
afterAll(() => server.close());

const control = async (path: string, body?: unknown) =>
  (await fetch(server.url + path, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) })).json();
const tokenFor = async (phone: string) => ((await control('/__fixture/token', { phone })) as { token: string }).token;

/** A channel socket of one user against the fake API, with fast reopen timers. */
async function client(phone: string) {
  const token = await tokenFor(phone);
  const hub = createSocketHub({
    url: (p) => server.url.replace(/^http/, 'ws') + p,
    createSocket: (u, p) => new NodeWebSocket(u, p) as unknown as SocketLike,
    token: () => token,
    onToken: () => () => {},
    tokenRejected: async () => false,
    timers: { set: (fn) => setTimeout(fn, 5), clear: (id) => clearTimeout(id as ReturnType<typeof setTimeout>) },
  });
  const socket = createChannelSocket({ subscribe: hub.subscribe, token: () => token });
  const events: ChannelEvent[] = [];
  const statuses: SocketStatus[] = [];
  const audio: number[][] = [];
  return {
    socket,
    events,
    statuses,
    audio,
    join: (id: number) =>
      socket.subscribe(id, {
        onEvent: (e) => events.push(e),
        onStatus: (s) => statuses.push(s),
        onAudio: (b) => audio.push([...new Uint8Array(b)]),
      }),
  };
}

beforeEach(async () => {
  await control('/__fixture/reset', {});
});

describe('channel hub of the fake API', () => {
  it('gives slots 1..max, relays a frame to the others only, and refuses frames with another slot', async () => {
    const a = await client('13800000001');
    const b = await client('13800000002');
    const offA = a.join(11);
    await vi.waitFor(() => expect(a.events.find((e) => e.type === 'joined')).toMatchObject({ slot: 1 }));
    const offB = b.join(11);
    await vi.waitFor(() =>
      expect(b.events.find((e) => e.type === 'joined')).toMatchObject({ slot: 2, channel: { max_participants: 6 } }),
    );
    await vi.waitFor(() => expect(a.events.filter((e) => e.type === 'presence').length).toBeGreaterThan(0));
    expect(a.socket.sendAudio(new Uint8Array([5, 6]).buffer, 1)).toBe(true);
    expect(a.socket.sendAudio(new Uint8Array([7, 8]).buffer, 4)).toBe(true); // not its slot: dropped by the hub
    await vi.waitFor(() => expect(b.audio).toEqual([[1, 5, 6]]));
    expect(a.audio).toEqual([]);
    expect(((await control('/fake-channel/11/frames')) as { count: number }).count).toBe(1);
    offA();
    offB();
  });

  it.each([
    ['a 1008 close', '/fake-channel/11/policy', 1],
    ['refused upgrades', '/fake-channel/11/refuse', 3],
  ])('%s end the channel socket', async (_n, path, attempts) => {
    await control(path, { on: true });
    const a = await client('13800000001');
    const off = a.join(11);
    await vi.waitFor(() => expect(a.statuses.at(-1)).toBe('closed'));
    const ws = ((await control('/__fixture/requests')) as Array<{ method: string; path: string }>).filter(
      (r) => r.method === 'WS' && r.path === '/ws/channel/11',
    );
    expect(ws.length).toBe(attempts);
    off();
  });
});
