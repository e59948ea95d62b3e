// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
// @ts-expect-error plain JS fixture
import { createFakeApi } from './server.mjs';

interface Api {
  url: string;
  close(): Promise<void>;
}
let api: Api;

beforeAll(async () => {
  api = await createFakeApi({ port: 0 });
});
afterAll(() => api.close());
beforeEach(() => fetch(`${api.url}/__fixture/reset`, { method: 'POST', body: '{}' }));

const post = (path: string, body: unknown, headers: Record<string, string> = {}) =>
  fetch(api.url + path, { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: JSON.stringify(body) });

async function login(): Promise<string> {
  const r = await post('/api/v1/sms/check', { phone: '13800000001', code: '123456' });
  return ((await r.json()) as { access_token: string }).access_token;
}

describe('fake API contract', () => {
  it('answers 401 with detail and code without a valid bearer', async () => {
    const r = await fetch(`${api.url}/api/v1/user/me`, { headers: { Authorization: 'Bearer nope' } });
    expect(r.status).toBe(401);
    expect(await r.json()).toEqual({ detail: expect.any(String), code: 'UNAUTHORIZED' });
  });

  it('answers the preflight of a page origin and no other', async () => {
    const ask = (origin: string) =>
      fetch(`${api.url}/api/v1/user/me`, {
        method: 'OPTIONS',
        headers: { Origin: origin, 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'authorization,x-client-version' },
      });
    const ok = await ask('velq://localhost');
    expect(ok.status).toBe(204);
    expect(ok.headers.get('access-control-allow-origin')).toBe('velq://localhost');
    expect(ok.headers.get('access-control-allow-headers')).toContain('x-client-version');
    expect((await ask('https://evil.example')).headers.get('access-control-allow-origin')).toBeNull();
  });

  it('logs requests with the client version and serves a logged-in user', async () => {
    const token = await login();
    const me = await fetch(`${api.url}/api/v1/user/me`, { headers: { Authorization: `Bearer ${token}`, 'X-Client-Version': '2.7.1' } });
    expect(await me.json()).toMatchObject({ id: 1001, phone: '13800000001', stone_balance: 1280 });
    const log = (await (await fetch(`${api.url}/__fixture/requests?path=/api/v1/user/me`)).json()) as Array<Record<string, unknown>>;
    expect(log).toEqual([expect.objectContaining({ method: 'GET', clientVersion: '2.7.1', authorized: true })]);
    expect(JSON.stringify(log)).not.toContain(token);
  });

  it('fails a route as told, the given number of times', async () => {
    await post('/__fixture/fail', { path: '/api/v1/features', status: 500, body: { detail: 'Traceback x', code: 'E' }, times: 1 });
    const first = await fetch(`${api.url}/api/v1/features`);
    const second = await fetch(`${api.url}/api/v1/features`);
    expect([first.status, second.status]).toEqual([500, 200]);
  });

  it('echoes the bearer subprotocol and refuses a socket without a known token', async () => {
    const token = await login();
    const ws = new WebSocket(`${api.url.replace(/^http/, 'ws')}/ws/chat`, [`bearer.${token}`]);
    const hello = await new Promise<string>((resolve, reject) => {
      ws.once('message', (d) => resolve(String(d)));
      ws.once('error', reject);
    });
    expect(ws.protocol).toBe(`bearer.${token}`);
    expect(JSON.parse(hello)).toEqual({ type: 'hello', user_id: 1001 });
    ws.close();
    const bad = new WebSocket(`${api.url.replace(/^http/, 'ws')}/ws/chat`, ['bearer.nope']);
    await expect(new Promise((resolve, reject) => (bad.once('open', resolve), bad.once('error', reject)))).rejects.toThrow('401');
  });
});
