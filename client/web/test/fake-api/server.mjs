// Fake API server for browser tests and local runs: Node http + ws on 127.0.0.1, honouring the
// API conventions (JSON replies, {detail, code} errors, bearer tokens, "bearer.{token}" WebSocket
// subprotocol echoed), with CORS for the page origins, a request log and a control API. The core
// routes (SMS, login, session, user) live here; every page area adds its own routes, seed and
// socket handlers in src/areas/<area>/fixtures/api.mjs, found at start (see README.md).
//
//   const api = await createFakeApi({ port: 0 });
//   await fetch(api.url + '/__fixture/fail', { method: 'POST', body: JSON.stringify({ path: '/api/v1/user/me', status: 401 }) });
//   await api.close();
//
// Control API (not under /api): POST /__fixture/reset {seed}, POST /__fixture/flags {...},
// POST /__fixture/fail {method?, path, status, body?, times?}, POST /__fixture/delay {method?, path, ms},
// POST /__fixture/clock {advance_ms} (moves the fake's clock on and runs the timed events now due;
// GET lists the pending ones), GET /__fixture/requests[?path=], DELETE /__fixture/requests,
// POST /__fixture/token {phone} (issues a token for a seeded user), POST /__fixture/revoke {phone} (drops
// every token of that user), GET /__fixture/ws (open sockets), POST /__fixture/ws/send {path?, userId?,
// message?, binary? (Base64)}, POST /__fixture/ws/close {path?, userId?, code?, reason?}. Paths given to
// fail, delay, requests and ws may be patterns ("/api/v1/orders/:id"). GET /captcha/fake-captcha.js
// serves the fake captcha script to local runs.
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import { resolve } from 'node:path';
import { WebSocketServer } from 'ws';
import { loadAreas } from './areas.mjs';
import { pathMatches, routeTable } from './routes.mjs';
import { seed, SMS_CODE } from './seed.mjs';
import { asStateFile, STATE_FORMAT } from './state.mjs';
import { createClock, createWorld } from './world.mjs';

const PAGE_ORIGINS = [
  /^velq:\/\/localhost$/,
  /^http:\/\/127\.0\.0\.1(:\d+)?$/,
  /^http:\/\/localhost(:\d+)?$/,
  /^http:\/\/\[::1\](:\d+)?$/,
];
// Order chat pictures of 5 MiB arrive as data URLs of about 7 MiB.
const BODY_LIMIT = 8 * 1024 * 1024;
// The fake captcha of the browser tests, served for local runs (their captcha script setting names it).
const FAKE_CAPTCHA_PATH = '/captcha/fake-captcha.js';
const FAKE_CAPTCHA_FILE = resolve(import.meta.dirname, '../fake-captcha/fake-captcha.js');

function publicUser(u) {
  const { password: _password, ...rest } = u;
  return rest;
}

const err = (status, detail, code) => ({ status, body: { detail, code } });
const UNAUTHORIZED = err(401, '未登录或登录已过期', 'UNAUTHORIZED');

/**
 * Options: port, host, seedName ("demo" | "test" | "empty"; see seed.mjs), areas (the area
 * modules; default: those found under src/areas), stateFile (a path, or one opened by stateFileIn:
 * state is read from it at start and written after every change; null keeps it in memory), fresh
 * (ignore a saved state), report (where a state-file problem is told; default console.error),
 * clock ("manual": timed events run only when POST /__fixture/clock moves the clock, as tests
 * want; "real": they run when their moment comes, as a local run wants).
 */
export async function createFakeApi({
  port = 0,
  host = '127.0.0.1',
  seedName = 'demo',
  areas,
  stateFile = null,
  fresh = false,
  report = (m) => console.error(m),
  clock: clockMode = 'manual',
} = {}) {
  const clock = createClock({ manual: clockMode !== 'real' });
  const modules = areas ?? (await loadAreas());
  const stateStore = asStateFile(stateFile);
  const ownStore = typeof stateFile === 'string';
  let state;
  let areaStates = {};
  let currentSeed = seedName;
  const tokens = new Map(); // token -> user id
  const RENEW_GRACE_MS = 30_000;
  let requests = [];
  let failures = [];
  let delays = [];
  const sockets = new Set();
  const world = createWorld(() => state, clock);

  const seedAreas = (name) => Object.fromEntries(modules.map((m) => [m.name, m.seed ? m.seed(name) : {}]));

  function reset(name = seedName) {
    currentSeed = name;
    state = seed(name);
    areaStates = seedAreas(name);
    tokens.clear();
    requests = [];
    failures = [];
    delays = [];
    for (const s of sockets) s.ws.close(1000, 'reset');
  }

  function save() {
    if (!stateStore) return;
    stateStore.write({
      format: STATE_FORMAT,
      seed: currentSeed,
      core: state,
      tokens: Object.fromEntries(tokens),
      areas: areaStates,
    });
  }

  function restore() {
    const doc = fresh || !stateStore ? null : stateStore.read(report);
    if (!doc) {
      reset(seedName);
      save();
      return;
    }
    currentSeed = typeof doc.seed === 'string' ? doc.seed : seedName;
    state = { ...seed(currentSeed), ...doc.core };
    // An area added since the file was written starts from its seed.
    areaStates = { ...seedAreas(currentSeed), ...doc.areas };
    tokens.clear();
    for (const [t, id] of Object.entries(doc.tokens)) if (typeof id === 'number') tokens.set(t, id);
  }
  restore();

  function issueToken(user) {
    const token = randomBytes(24).toString('hex');
    tokens.set(token, user.id);
    return token;
  }
  const userById = (id) => state.users.find((u) => u.id === id);
  const userByPhone = (phone) => state.users.find((u) => u.phone === phone);
  const tokenOf = (req) => /^Bearer (\S+)$/.exec(req.headers.authorization || '')?.[1];
  function bearerUser(req) {
    const t = tokenOf(req);
    if (!t || !tokens.has(t)) return null;
    return userById(tokens.get(t)) || null;
  }
  function newUser(phone) {
    const id = 1000 + state.users.length + 1;
    const now = new Date().toISOString();
    const user = {
      id,
      phone,
      password: null,
      nickname: `玩家${phone.slice(-4)}`,
      avatar_url: null,
      age: null,
      birthday: null,
      location: null,
      created_at: now,
      updated_at: now,
      identity_verified: false,
      real_name_masked: '',
      id_card_masked: '',
      identity_verified_at: null,
      face_verified: false,
      stone_balance: 0,
    };
    state.users.push(user);
    return user;
  }

  /** Sends a message (object as JSON text; Buffer or Uint8Array as a binary frame) to matching sockets. */
  function push(path, message, { userId } = {}) {
    let n = 0;
    for (const s of sockets)
      if ((!path || pathMatches(path, s.path)) && (userId == null || s.userId === userId)) {
        s.conn.send(message);
        n++;
      }
    return n;
  }

  const coreRoutes = {
    'POST /api/v1/sms/send': ({ body }) =>
      /^\d{11}$/.test(String(body.phone || ''))
        ? { body: { success: true, message: '验证码已发送', code: null } }
        : { body: { success: false, message: '手机号格式错误', code: null } },
    'POST /api/v1/sms/check': ({ body }) => {
      if (String(body.code) !== SMS_CODE) return { body: { success: false, message: '验证码错误' } };
      const user = userByPhone(String(body.phone)) || newUser(String(body.phone));
      return { body: { success: true, access_token: issueToken(user), message: '登录成功' } };
    },
    'POST /api/v1/auth/login': ({ body }) => {
      const user = userByPhone(String(body.phone));
      if (!user || user.password !== body.password) return err(401, '手机号或密码错误', 'INVALID_CREDENTIALS');
      return { body: { access_token: issueToken(user) } };
    },
    'POST /api/v1/auth/register': ({ body }) => {
      if (String(body.code) !== SMS_CODE) return err(400, '验证码错误', 'INVALID_CODE');
      if (userByPhone(String(body.phone))) return err(409, '该手机号已注册', 'PHONE_TAKEN');
      const user = newUser(String(body.phone));
      user.password = body.password;
      return { body: { access_token: issueToken(user) } };
    },
    'POST /api/v1/auth/reset-password': ({ body }) => {
      const user = userByPhone(String(body.phone));
      if (String(body.code) !== SMS_CODE || !user) return err(400, '验证码错误', 'INVALID_CODE');
      user.password = body.new_password;
      return { body: { success: true } };
    },
    'POST /api/v1/auth/change-password': ({ user, body }) => {
      if (!user.identity_verified) return err(403, '请先完成实名认证', 'IDENTITY_VERIFICATION_REQUIRED');
      user.password = body.new_password;
      return { body: { message: '密码已修改' } };
    },
    'POST /api/v1/auth/change-phone': ({ user, body }) => {
      if (!user.identity_verified) return err(403, '请先完成实名认证', 'IDENTITY_VERIFICATION_REQUIRED');
      if (String(body.code) !== SMS_CODE) return err(400, '验证码错误', 'INVALID_CODE');
      user.phone = String(body.phone);
      return { body: { access_token: issueToken(user) } };
    },
    'POST /api/v1/auth/renew': ({ user, token }) => {
      // As a real server, the renewed token stays valid a little while, so requests already on
      // their way with it are answered (the pages renew at start, beside their first requests).
      const retire = setTimeout(() => tokens.get(token) === user.id && tokens.delete(token), RENEW_GRACE_MS);
      retire.unref?.();
      return { body: { access_token: issueToken(user), renew_after_seconds: state.renewAfterSeconds } };
    },
    'GET /api/v1/user/me': ({ user }) => ({ body: publicUser(user) }),
    'PUT /api/v1/user/profile': ({ user, body }) => {
      for (const k of ['nickname', 'age', 'birthday', 'location']) if (k in body) user[k] = body[k];
      user.updated_at = new Date().toISOString();
      return { body: { user: publicUser(user) } };
    },
    'POST /api/v1/user/identity-verification': ({ user, body }) => {
      if (!String(body.real_name || '').trim() || !/^\d{17}[\dX]$/.test(String(body.id_card || '')))
        return err(400, '姓名或身份证号码有误', 'INVALID_IDENTITY');
      Object.assign(user, {
        identity_verified: true,
        real_name_masked: String(body.real_name).slice(0, 1) + '*',
        id_card_masked: String(body.id_card).slice(0, 4) + '**********' + String(body.id_card).slice(-4),
        identity_verified_at: new Date().toISOString(),
      });
      const { identity_verified, real_name_masked, id_card_masked, identity_verified_at } = user;
      return { body: { identity_verified, real_name_masked, id_card_masked, identity_verified_at } };
    },
    'GET /api/v1/features': () => ({ body: { ...state.flags } }),
  };
  const AUTH_FREE = new Set([
    'POST /api/v1/sms/send',
    'POST /api/v1/sms/check',
    'POST /api/v1/auth/login',
    'POST /api/v1/auth/register',
    'POST /api/v1/auth/reset-password',
    'GET /api/v1/features',
  ]);

  const table = routeTable();
  for (const [key, handler] of Object.entries(coreRoutes))
    table.add(key, handler, 'core', { open: AUTH_FREE.has(key), area: null });
  for (const m of modules) {
    const open = new Set(m.open ?? []);
    for (const [key, handler] of Object.entries(m.routes ?? {}))
      table.add(key, handler, m.name, { open: open.has(key), area: m.name });
    for (const [path, handlers] of Object.entries(m.sockets ?? {}))
      table.add(`WS ${path}`, handlers, m.name, { area: m.name });
  }

  /** What a handler of an area sees besides the request itself. */
  const areaContext = (area) => ({
    state: area ? areaStates[area] : state,
    areaState: (name) => areaStates[name],
    world,
    /** Runs this area's `events[kind]` after `delayMs` on the fake's clock. */
    schedule: (kind, delayMs, data) => world.schedule(area, kind, delayMs, data),
    areaHandler: (name, key) => {
      const h = modules.find((m) => m.name === name)?.handlers?.[key];
      return h ? (req) => h({ ...areaContext(name), ...req }) : null;
    },
    users: state.users,
    publicUser,
    error: err,
    push,
  });

  /** Runs the timed events whose moment has come (each with its area's context). */
  function tick() {
    let ran = 0;
    for (let round = 0; round < 100; round++) {
      const ready = world.due();
      if (!ready.length) break;
      for (const e of ready) {
        const fn = modules.find((m) => m.name === e.area)?.events?.[e.kind];
        if (typeof fn !== 'function') continue;
        try {
          fn({ ...areaContext(e.area), data: e.data, user: userById(e.data?.userId) ?? null });
        } catch (err) {
          report(`fake API: event ${e.area}.${e.kind} failed: ${err?.message ?? err}`);
        }
        ran++;
      }
    }
    if (ran) save();
    return ran;
  }
  const ticker = clock.manual ? null : setInterval(tick, 250);
  ticker?.unref();

  function cors(req, res) {
    const origin = req.headers.origin;
    if (origin && PAGE_ORIGINS.some((re) => re.test(origin))) {
      res.setHeader('Access-Control-Allow-Origin', origin);
      res.setHeader('Vary', 'Origin');
      res.setHeader('Access-Control-Allow-Headers', 'authorization, content-type, x-client-version');
      res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, PATCH, DELETE, OPTIONS');
      res.setHeader('Access-Control-Max-Age', '600');
      res.setHeader('Access-Control-Expose-Headers', 'Content-Disposition');
    }
  }

  function send(res, status, body) {
    if (status === 204 || body === undefined) {
      res.writeHead(status);
      res.end();
      return;
    }
    const text = JSON.stringify(body);
    res.writeHead(status, {
      'Content-Type': 'application/json; charset=utf-8',
      'Content-Length': Buffer.byteLength(text),
    });
    res.end(text);
  }

  async function readRaw(req) {
    const chunks = [];
    let size = 0;
    for await (const c of req) {
      size += c.length;
      if (size > BODY_LIMIT) throw new Error('body too large');
      chunks.push(c);
    }
    return Buffer.concat(chunks);
  }

  // JSON bodies parse to their value; a multipart form to { fields: {name: text}, files: {name: {name, type, size}} }.
  async function readBody(req) {
    const raw = await readRaw(req);
    const type = String(req.headers['content-type'] || '');
    if (/^multipart\/form-data/i.test(type)) {
      const form = await new Response(raw, { headers: { 'Content-Type': type } }).formData();
      const out = { fields: {}, files: {} };
      for (const [k, v] of form.entries()) {
        if (typeof v === 'string') out.fields[k] = v;
        else out.files[k] = { name: v.name, type: v.type, size: v.size };
      }
      return out;
    }
    const text = raw.toString('utf8');
    if (text === '') return {};
    return JSON.parse(text);
  }

  const matches = (rule, method, path) => (!rule.method || rule.method === method) && pathMatches(rule.path, path);

  async function control(req, res, url) {
    const path = url.pathname;
    const body = req.method === 'GET' || req.method === 'DELETE' ? {} : await readBody(req);
    if (req.method === 'POST' && path === '/__fixture/reset') reset(body.seed);
    else if (req.method === 'POST' && path === '/__fixture/flags') Object.assign(state.flags, body);
    else if (req.method === 'POST' && path === '/__fixture/fail')
      failures.push({
        method: body.method,
        path: body.path,
        status: body.status ?? 500,
        body: body.body,
        times: body.times ?? Infinity,
      });
    else if (req.method === 'POST' && path === '/__fixture/delay')
      delays.push({ method: body.method, path: body.path, ms: Number(body.ms) || 0 });
    else if (req.method === 'POST' && path === '/__fixture/clock') {
      clock.advance(body.advance_ms);
      const ran = tick();
      return send(res, 200, { ran, pending: world.pending() });
    } else if (req.method === 'GET' && path === '/__fixture/clock') return send(res, 200, { pending: world.pending() });
    else if (req.method === 'GET' && path === '/__fixture/requests') {
      const only = url.searchParams.get('path');
      return send(res, 200, only ? requests.filter((r) => pathMatches(only, r.path)) : requests);
    } else if (req.method === 'DELETE' && path === '/__fixture/requests') requests = [];
    else if (req.method === 'POST' && path === '/__fixture/token') {
      const user = userByPhone(String(body.phone));
      if (!user) return send(res, 404, { detail: '用户不存在', code: 'NOT_FOUND' });
      const token = issueToken(user);
      save();
      return send(res, 200, { token, user: publicUser(user) });
    } else if (req.method === 'POST' && path === '/__fixture/revoke') {
      const user = userByPhone(String(body.phone));
      if (!user) return send(res, 404, { detail: '用户不存在', code: 'NOT_FOUND' });
      for (const [t, id] of tokens) if (id === user.id) tokens.delete(t);
    } else if (req.method === 'GET' && path === '/__fixture/ws') {
      return send(
        res,
        200,
        [...sockets].map((s) => ({ path: s.path, userId: s.userId })),
      );
    } else if (req.method === 'POST' && path === '/__fixture/ws/send') {
      const message = typeof body.binary === 'string' ? Buffer.from(body.binary, 'base64') : body.message;
      return send(res, 200, { sent: push(body.path, message, { userId: body.userId }) });
    } else if (req.method === 'POST' && path === '/__fixture/ws/close') {
      let n = 0;
      for (const s of sockets)
        if ((!body.path || pathMatches(body.path, s.path)) && (body.userId == null || s.userId === body.userId)) {
          s.ws.close(body.code ?? 1000, body.reason ?? 'closed by fixture');
          n++;
        }
      return send(res, 200, { closed: n });
    } else return send(res, 404, { detail: '未知的控制接口', code: 'NOT_FOUND' });
    save();
    return send(res, 200, { ok: true });
  }

  async function handle(req, res) {
    cors(req, res);
    const url = new URL(req.url, 'http://127.0.0.1');
    if (req.method === 'OPTIONS') return send(res, 204);
    if (url.pathname.startsWith('/__fixture/')) return control(req, res, url);
    if (!clock.manual) tick();
    if (req.method === 'GET' && url.pathname === FAKE_CAPTCHA_PATH) {
      res.writeHead(200, { 'Content-Type': 'text/javascript; charset=utf-8', 'Cache-Control': 'no-store' });
      res.end(readFileSync(FAKE_CAPTCHA_FILE));
      return;
    }

    let body = {};
    const entry = {
      method: req.method,
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      clientVersion: req.headers['x-client-version'] ?? null,
      authorized: /^Bearer \S+$/.test(req.headers.authorization || ''),
      contentType: req.headers['content-type'] ?? null,
      origin: req.headers.origin ?? null,
      body: null,
    };
    requests.push(entry);
    if (req.method !== 'GET' && req.method !== 'DELETE') {
      try {
        body = await readBody(req);
        entry.body = body;
      } catch {
        return send(res, 400, { detail: '请求体无效', code: 'BAD_BODY' });
      }
    }
    for (const d of delays) if (matches(d, req.method, url.pathname)) await new Promise((r) => setTimeout(r, d.ms));
    const fail = failures.find((f) => matches(f, req.method, url.pathname) && f.times > 0);
    if (fail) {
      fail.times--;
      return send(res, fail.status, fail.body ?? { detail: `fixture failure ${fail.status}`, code: 'FIXTURE' });
    }
    const found = table.find(req.method, url.pathname);
    if (!found) return send(res, 404, { detail: '接口不存在', code: 'NOT_FOUND' });
    const { entry: route, params } = found;
    const user = bearerUser(req);
    if (!route.open && !user) return send(res, UNAUTHORIZED.status, UNAUTHORIZED.body);
    const out = route.handler({
      ...areaContext(route.area),
      method: req.method,
      path: url.pathname,
      params,
      query: entry.query,
      body: body && typeof body === 'object' ? body : {},
      user,
      token: tokenOf(req),
    });
    if (req.method !== 'GET') save();
    if (out?.raw !== undefined) {
      const raw = Buffer.from(out.raw);
      res.writeHead(out.status ?? 200, { ...(out.headers ?? {}), 'Content-Length': raw.length });
      return res.end(raw);
    }
    return send(res, out?.status ?? 200, out?.body);
  }

  const server = http.createServer((req, res) => {
    handle(req, res).catch(() => {
      if (!res.headersSent) send(res, 500, { detail: '服务器内部错误', code: 'INTERNAL' });
      else res.destroy();
    });
  });
  server.on('connection', (sock) => sock.setNoDelay(true));

  const wss = new WebSocketServer({
    noServer: true,
    handleProtocols: (protocols) => {
      for (const p of protocols) if (p.startsWith('bearer.') && tokens.has(p.slice(7))) return p;
      return false;
    },
  });

  function socketCall(s, name, ...args) {
    const fn = s.handlers?.[name];
    if (typeof fn !== 'function') return;
    try {
      fn(s.conn, ...args, {
        ...areaContext(s.area),
        params: s.params,
        query: s.query,
        user: userById(s.userId) ?? null,
      });
    } catch (e) {
      report(`fake API: socket handler ${name} of ${s.path} failed: ${e?.message ?? e}`);
    }
    save();
  }

  server.on('upgrade', (req, socket, head) => {
    // The HTTP server drops its error listener at an upgrade; a peer that resets before the
    // socket is handed on (or while a refusal is written) must not end the whole process.
    socket.on('error', () => socket.destroy());
    const url = new URL(req.url, 'http://127.0.0.1');
    const offered = String(req.headers['sec-websocket-protocol'] || '')
      .split(',')
      .map((s) => s.trim());
    const token = offered.find((p) => p.startsWith('bearer.'))?.slice(7);
    if (!token || !tokens.has(token)) {
      requests.push({
        method: 'WS',
        path: url.pathname,
        query: Object.fromEntries(url.searchParams),
        authorized: false,
        origin: req.headers.origin ?? null,
        body: null,
      });
      socket.end('HTTP/1.1 401 Unauthorized\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    requests.push({
      method: 'WS',
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      authorized: true,
      origin: req.headers.origin ?? null,
      body: null,
    });
    const found = table.find('WS', url.pathname);
    const accept = found?.entry.handler?.accept;
    if (typeof accept === 'function') {
      let ok = false;
      try {
        ok = accept({
          ...areaContext(found.entry.area),
          params: found.params,
          query: Object.fromEntries(url.searchParams),
          userId: tokens.get(token),
        });
      } catch (e) {
        report(`fake API: socket handler accept of ${url.pathname} failed: ${e?.message ?? e}`);
      }
      if (!ok) {
        socket.end('HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
        return;
      }
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      const s = {
        ws,
        path: url.pathname,
        params: found?.params ?? {},
        query: Object.fromEntries(url.searchParams),
        userId: tokens.get(token),
        handlers: found?.entry.handler ?? null,
        area: found?.entry.area ?? null,
      };
      s.conn = {
        path: s.path,
        params: s.params,
        query: s.query,
        userId: s.userId,
        send: (m) => {
          if (ws.readyState !== ws.OPEN) return;
          if (Buffer.isBuffer(m) || m instanceof Uint8Array) ws.send(m, { binary: true });
          else ws.send(typeof m === 'string' ? m : JSON.stringify(m));
        },
        close: (code = 1000, reason = '') => ws.close(code, reason),
      };
      sockets.add(s);
      ws.on('message', (data, isBinary) => {
        requests.push({
          method: 'WS-MESSAGE',
          path: url.pathname,
          body: isBinary ? { bytes: data.length } : String(data),
        });
        if (isBinary) return socketCall(s, 'message', Buffer.from(data));
        let parsed;
        try {
          parsed = JSON.parse(String(data));
        } catch {
          parsed = String(data);
        }
        socketCall(s, 'message', parsed);
      });
      ws.on('close', () => {
        sockets.delete(s);
        socketCall(s, 'close');
      });
      // A path without handlers greets the client, so a test can see the connection work.
      if (s.handlers) socketCall(s, 'open');
      else s.conn.send({ type: 'hello', user_id: s.userId });
    });
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const address = server.address();
  const url = `http://${host}:${address.port}`;

  return {
    url,
    port: address.port,
    get state() {
      return state;
    },
    world,
    clock,
    tick,
    /** The state of one area (as its routes see it). */
    areaState: (name) => areaStates[name],
    requests: () => requests,
    reset,
    close: () =>
      new Promise((resolve) => {
        for (const s of sockets) s.ws.terminate();
        if (ticker) clearInterval(ticker);
        wss.close();
        server.closeAllConnections?.();
        server.close(() => {
          if (ownStore) stateStore.close();
          resolve();
        });
      }),
  };
}
