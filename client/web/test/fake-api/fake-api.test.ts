// @vitest-environment node
import { execFile, execFileSync } from 'node:child_process';
import {
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  realpathSync,
  renameSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import WebSocket from 'ws';
import { createFakeApi } from './server.mjs';
import { stateFileIn } from './state.mjs';
import { loadAreas } from './areas.mjs';
import { routeTable } from './routes.mjs';
import type { AreaModule } from './area';

interface Api {
  url: string;
  state: { users: Array<{ phone: string }> };
  close(): Promise<void>;
}
let api: Api;

const post = (path: string, body: unknown, headers: Record<string, string> = {}) =>
  fetch(api.url + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...headers },
    body: JSON.stringify(body),
  });

async function login(): Promise<string> {
  const r = await post('/api/v1/sms/check', { phone: '13800000001', code: '123456' });
  return ((await r.json()) as { access_token: string }).access_token;
}

describe('fake API contract', () => {
  // The server with every area of src/areas; the checks of the areas themselves start their own.
  beforeAll(async () => {
    api = await createFakeApi({ port: 0 });
  });
  afterAll(() => api.close());
  beforeEach(() => fetch(`${api.url}/__fixture/reset`, { method: 'POST', body: '{}' }));

  it('answers 401 with detail and code without a valid bearer', async () => {
    const r = await fetch(`${api.url}/api/v1/user/me`, { headers: { Authorization: 'Bearer nope' } });
    expect(r.status).toBe(401);
    expect(await r.json()).toEqual({ detail: expect.any(String), code: 'UNAUTHORIZED' });
  });

  it('answers the preflight of a page origin and no other', async () => {
    const ask = (origin: string) =>
      fetch(`${api.url}/api/v1/user/me`, {
        method: 'OPTIONS',
        headers: {
          Origin: origin,
          'Access-Control-Request-Method': 'GET',
          'Access-Control-Request-Headers': 'authorization,x-client-version',
        },
      });
    const ok = await ask('velq://localhost');
    expect(ok.status).toBe(204);
    expect(ok.headers.get('access-control-allow-origin')).toBe('velq://localhost');
    expect(ok.headers.get('access-control-allow-headers')).toContain('x-client-version');
    expect((await ask('https://evil.example')).headers.get('access-control-allow-origin')).toBeNull();
  });

  it('logs requests with the client version and serves a logged-in user', async () => {
    const token = await login();
    const me = await fetch(`${api.url}/api/v1/user/me`, {
      headers: { Authorization: `Bearer ${token}`, 'X-Client-Version': '2.7.1' },
    });
    expect(await me.json()).toMatchObject({ id: 1001, phone: '13800000001', stone_balance: 1280 });
    const log = (await (await fetch(`${api.url}/__fixture/requests?path=/api/v1/user/me`)).json()) as Array<
      Record<string, unknown>
    >;
    expect(log).toEqual([expect.objectContaining({ method: 'GET', clientVersion: '2.7.1', authorized: true })]);
    expect(JSON.stringify(log)).not.toContain(token);
  });

  it('serves the fake captcha script for local runs', async () => {
    const r = await fetch(`${api.url}/captcha/fake-captcha.js`);
    expect(r.headers.get('content-type')).toMatch(/^text\/javascript/);
    expect(await r.text()).toContain('window.initVelqCaptcha');
  });

  it('fails a route as told, the given number of times', async () => {
    await post('/__fixture/fail', {
      path: '/api/v1/features',
      status: 500,
      body: { detail: 'Traceback x', code: 'E' },
      times: 1,
    });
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
    await expect(
      new Promise((resolve, reject) => (bad.once('open', resolve), bad.once('error', reject))),
    ).rejects.toThrow('401');
  });

  it('outlives socket requests whose peer resets the connection', async () => {
    const { hostname: host, port } = new URL(api.url);
    const token = await login();
    // A refused token, a token whose socket is refused by the route, and an accepted one.
    for (const [path, protocol] of [
      ['/ws/chat', 'bearer.nope'],
      ['/ws/no-such-route', `bearer.${token}`],
      ['/ws/chat', `bearer.${token}`],
    ]) {
      for (let i = 0; i < 20; i++) {
        const sock = connect(Number(port), host);
        sock.on('error', () => {});
        await new Promise((resolve) => sock.once('connect', resolve));
        sock.write(
          `GET ${path} HTTP/1.1\r\nHost: ${host}\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n` +
            `Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n` +
            `Sec-WebSocket-Protocol: ${protocol}\r\n\r\n`,
        );
        if (i % 2) await new Promise((resolve) => setTimeout(resolve, 2));
        sock.resetAndDestroy();
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect((await fetch(`${api.url}/api/v1/features`)).status).toBe(200);
  });
});

describe('area modules', () => {
  // A tiny area as a page area would write it; passed in directly instead of found on disk.
  interface Order {
    id: number;
    status: string;
    user_id: number;
  }
  const orders: AreaModule<{ orders: Order[] }> & { name: string } = {
    name: 'orders',
    seed: (name) => ({ orders: name === 'empty' ? [] : [{ id: 7, status: 'pending', user_id: 1001 }] }),
    routes: {
      'GET /api/v1/orders/:id': ({ params, state, error }) => {
        const o = state.orders.find((x) => x.id === Number(params['id']));
        return o ? { body: o } : error(404, '订单不存在', 'NOT_FOUND');
      },
      'GET /api/v1/orders/mine': ({ user }) => ({ body: { mine: user?.id } }),
      'POST /api/v1/orders/:id/cancel': ({ params, state, push }) => {
        const o = state.orders.find((x) => x.id === Number(params['id']))!;
        o.status = 'cancelled';
        push('/ws/order/:id', { type: 'order_update', id: o.id, status: o.status }, { userId: o.user_id });
        return { body: o };
      },
      'GET /api/v1/orders/stats': () => ({ body: { n: 1 } }),
    },
    open: ['GET /api/v1/orders/stats'],
    sockets: {
      '/ws/order/:id': {
        open: (conn) => conn.send({ type: 'joined', order: conn.params['id'] }),
        message: (conn, data) =>
          conn.send(Buffer.isBuffer(data) ? Buffer.from([...data].reverse()) : { type: 'echo', data }),
      },
    },
  };
  let local: Api;
  beforeAll(async () => {
    local = await createFakeApi({ port: 0, areas: [orders] });
  });
  afterAll(() => local.close());

  const get = async (path: string, token?: string) => {
    const r = await fetch(local.url + path, { headers: token ? { Authorization: `Bearer ${token}` } : {} });
    return [r.status, await r.json()] as const;
  };
  const token = async () =>
    (
      (await (
        await fetch(`${local.url}/__fixture/token`, { method: 'POST', body: JSON.stringify({ phone: '13800000001' }) })
      ).json()) as { token: string }
    ).token;

  it('routes by pattern: parameters, literal segments first, bearer unless open', async () => {
    const t = await token();
    expect(await get('/api/v1/orders/7', t)).toEqual([200, { id: 7, status: 'pending', user_id: 1001 }]);
    expect(await get('/api/v1/orders/8', t)).toEqual([404, { detail: '订单不存在', code: 'NOT_FOUND' }]);
    expect(await get('/api/v1/orders/mine', t)).toEqual([200, { mine: 1001 }]);
    expect((await get('/api/v1/orders/7'))[0]).toBe(401);
    expect(await get('/api/v1/orders/stats')).toEqual([200, { n: 1 }]);
    expect((await get('/api/v1/orders/7/extra', t))[0]).toBe(404);
  });

  it('runs socket handlers and pushes from routes and from the control API, text and binary', async () => {
    const t = await token();
    const ws = new WebSocket(`${local.url.replace(/^http/, 'ws')}/ws/order/7`, [`bearer.${t}`]);
    const got: unknown[] = [];
    ws.on('message', (d, binary) => got.push(binary ? [...(d as Buffer)] : JSON.parse(String(d))));
    await new Promise((r) => ws.once('open', r));
    ws.send(JSON.stringify({ hi: 1 }));
    ws.send(Buffer.from([1, 2, 3]));
    await fetch(`${local.url}/api/v1/orders/7/cancel`, { method: 'POST', headers: { Authorization: `Bearer ${t}` } });
    const sent = await fetch(`${local.url}/__fixture/ws/send`, {
      method: 'POST',
      body: JSON.stringify({ path: '/ws/order/:id', binary: Buffer.from([9]).toString('base64') }),
    });
    expect(await sent.json()).toEqual({ sent: 1 });
    await expect.poll(() => got.length).toBe(5);
    expect(got).toEqual([
      { type: 'joined', order: '7' },
      { type: 'echo', data: { hi: 1 } },
      [3, 2, 1],
      { type: 'order_update', id: 7, status: 'cancelled' },
      [9],
    ]);
    ws.close();
  });

  it('refuses two modules that claim the same route', async () => {
    const twin = { name: 'twin', routes: { 'GET /api/v1/orders/:key': () => ({ body: {} }) } };
    await expect(createFakeApi({ port: 0, areas: [orders, twin] })).rejects.toThrow(
      /clashes with GET \/api\/v1\/orders\/:id of "orders"/,
    );
  });

  it('hands a multipart form to a route as fields and file descriptions', async () => {
    const echo = {
      name: 'echo',
      routes: { 'POST /api/v1/echo': ({ body }: { body: unknown }) => ({ body }) },
      open: ['POST /api/v1/echo'],
    };
    const a = await createFakeApi({ port: 0, areas: [echo] });
    const form = new FormData();
    form.append('order_id', '7');
    form.append('file', new Blob([new Uint8Array(5)], { type: 'audio/webm' }), 'seg.webm');
    const r = await fetch(`${a.url}/api/v1/echo`, { method: 'POST', body: form });
    expect(await r.json()).toEqual({
      fields: { order_id: '7' },
      files: { file: { name: 'seg.webm', type: 'audio/webm', size: 5 } },
    });
    await a.close();
  });

  it('the page areas under src/areas claim no route or socket twice, and start together', async () => {
    // Areas are written side by side; two that claim the same call only meet here.
    const areas = (await loadAreas()) as Array<AreaModule & { name: string }>;
    expect(areas.map((a) => a.name)).toEqual(expect.arrayContaining(['market', 'settings']));
    const table = routeTable();
    const clashes: string[] = [];
    for (const a of areas)
      for (const key of [...Object.keys(a.routes ?? {}), ...Object.keys(a.sockets ?? {}).map((p) => `WS ${p}`)])
        try {
          table.add(key, () => ({}), a.name);
        } catch (e) {
          clashes.push((e as Error).message);
        }
    expect(clashes).toEqual([]);
    const all = await createFakeApi({ port: 0, areas });
    await all.close();
  });

  it('finds the area modules under src/areas', async () => {
    const all = await createFakeApi({ port: 0 });
    const r = await fetch(`${all.url}/api/v1/logs/upload`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ content: 'abc' }),
    });
    expect(await r.json()).toEqual({ success: true, size: 3 });
    await all.close();
  });
});

describe('state file', () => {
  let dir: string;
  beforeEach(() => {
    dir = mkdtempSync(join(tmpdir(), 'velq-fake-api-'));
  });
  afterEach(() => rmSync(dir, { recursive: true, force: true }));

  async function session(a: Api): Promise<string> {
    const r = await fetch(`${a.url}/api/v1/auth/login`, {
      method: 'POST',
      body: JSON.stringify({ phone: '13800000001', password: 'abcd1234' }),
    });
    return ((await r.json()) as { access_token: string }).access_token;
  }
  const me = async (a: Api, t: string) =>
    (await fetch(`${a.url}/api/v1/user/me`, { headers: { Authorization: `Bearer ${t}` } })).status;

  it('keeps users and tokens across a restart, and forgets them with fresh', async () => {
    const file = join(dir, 'state.json');
    const first = await createFakeApi({ port: 0, stateFile: file });
    const t = await session(first);
    await fetch(`${first.url}/api/v1/sms/check`, {
      method: 'POST',
      body: JSON.stringify({ phone: '13900000009', code: '123456' }),
    });
    await first.close();

    const second = await createFakeApi({ port: 0, stateFile: file });
    expect(await me(second, t)).toBe(200);
    expect(second.state.users.map((u: { phone: string }) => u.phone)).toContain('13900000009');
    await second.close();

    const third = await createFakeApi({ port: 0, stateFile: file, fresh: true });
    expect(await me(third, t)).toBe(401);
    await third.close();
    const fourth = await createFakeApi({ port: 0, stateFile: file });
    expect(await me(fourth, t)).toBe(401);
    await fourth.close();
  });

  it.each([
    ['not JSON', '{"format":1,', /corrupted/],
    ['JSON of another shape', '{"format":1,"core":{}}', /not a state document/],
  ])('reports a state file that is %s and starts from the seed', async (_n, text, message) => {
    const file = join(dir, 'state.json');
    writeFileSync(file, text);
    const report = vi.fn();
    const a = await createFakeApi({ port: 0, stateFile: file, report });
    expect(report).toHaveBeenCalledWith(expect.stringMatching(message));
    expect(await me(a, await session(a))).toBe(200);
    await a.close();
    expect(JSON.parse(readFileSync(file, 'utf8'))).toMatchObject({ format: 1, seed: 'demo' });
    expect(readFileSync(`${file}.corrupt`, 'utf8')).toBe(text);
  });

  it.each([
    ['a path outside the root', (root: string) => join(root, '..', 'state.json')],
    [
      'a path through a link that leaves the root',
      (root: string) => (symlinkSync(tmpdir(), join(root, 'out')), join(root, 'out', 'state.json')),
    ],
    [
      'a link at the file name',
      (root: string) => (symlinkSync(join(dir, 'elsewhere.json'), join(root, 'state.json')), join(root, 'state.json')),
    ],
  ])('refuses %s', (_n, make) => {
    const root = join(dir, 'build');
    mkdirSync(root);
    expect(() => stateFileIn(make(root), root)).toThrow();
  });

  it('makes the command line refuse a state file outside the build tree, writing nothing', async () => {
    const file = join(dir, 'state.json');
    const run = promisify(execFile)(process.execPath, [join(__dirname, 'cli.mjs'), '--port', '0', '--state', file], {
      timeout: 10_000,
    });
    await expect(run).rejects.toMatchObject({ code: 2, stderr: expect.stringContaining('lies outside') });
    expect(existsSync(file)).toBe(false);
  });

  it('accepts a file in a folder still to be made inside the root', () => {
    const root = join(dir, 'build');
    mkdirSync(root);
    const file = stateFileIn(join(root, 'release', 'fake-api', 'state.json'), root);
    expect(file.path).toBe(join(realpathSync(root), 'release', 'fake-api', 'state.json'));
    file.close();
  });

  it('refuses a link to a file inside the root too', () => {
    const root = join(dir, 'build');
    mkdirSync(root);
    writeFileSync(join(root, 'real.json'), '{}');
    symlinkSync(join(root, 'real.json'), join(root, 'state.json'));
    expect(() => stateFileIn(join(root, 'state.json'), root)).toThrow(/symbolic link/);
  });

  // After the start an attacker replaces the folder with a link out of the tree, or plants links
  // at the file's name and at every name a temporary file could take: nothing lands outside.
  it.each([
    [
      'the state folder swapped for a link',
      (root: string, out: string) => {
        renameSync(join(root, 'fake-api'), join(root, 'moved'));
        symlinkSync(out, join(root, 'fake-api'));
      },
    ],
    [
      'a link planted at the file name',
      (root: string, out: string) => {
        rmSync(join(root, 'fake-api', 'state.json'));
        symlinkSync(join(out, 'stolen.json'), join(root, 'fake-api', 'state.json'));
      },
    ],
  ])('writes nothing outside the tree with %s', async (_n, attack) => {
    const root = join(dir, 'build');
    const out = join(dir, 'outside');
    mkdirSync(root);
    mkdirSync(out);
    const file = stateFileIn(join(root, 'fake-api', 'state.json'), root);
    const a = await createFakeApi({ port: 0, stateFile: file });
    attack(root, out);
    await session(a);
    await a.close();
    file.close();
    expect(readdirSync(out)).toEqual([]);
    const kept = existsSync(join(root, 'moved'))
      ? join(root, 'moved', 'state.json')
      : join(root, 'fake-api', 'state.json');
    expect(lstatSync(kept).isFile()).toBe(true);
    expect(Object.keys(JSON.parse(readFileSync(kept, 'utf8')).tokens)).toHaveLength(1);
  });

  it('reports a FIFO at the file name instead of waiting on it, and replaces it', async () => {
    const file = join(dir, 'state.json');
    execFileSync('mkfifo', [file]);
    const report = vi.fn();
    const a = await createFakeApi({ port: 0, stateFile: file, report });
    expect(report).toHaveBeenCalledWith(expect.stringMatching(/cannot read the state file .*not a regular file/));
    await a.close();
    expect(lstatSync(file).isFile()).toBe(true);
  });

  it('never opens a temporary file through a link planted at its name', () => {
    const root = join(dir, 'build');
    const out = join(dir, 'outside');
    mkdirSync(root);
    mkdirSync(out);
    const file = stateFileIn(join(root, 'state.json'), root);
    // The name a predictable writer would use, planted before every write.
    symlinkSync(join(out, 'stolen.json'), join(root, `state.json.${process.pid}.tmp`));
    file.write({ format: 1, core: { users: [] }, tokens: { secret: 1 }, areas: {} });
    file.close();
    expect(readdirSync(out)).toEqual([]);
    expect(JSON.parse(readFileSync(join(root, 'state.json'), 'utf8')).tokens).toEqual({ secret: 1 });
    expect(readdirSync(root).filter((n) => n.endsWith('.tmp') && !lstatSync(join(root, n)).isSymbolicLink())).toEqual(
      [],
    );
  });
});
