// Fake API server for browser tests and local runs: Node http + ws on 127.0.0.1, honouring the
// API conventions (JSON replies, {detail, code} errors, bearer tokens, "bearer.{token}" WebSocket
// subprotocol echoed), with CORS for the page origins, a request log and a control API.
//
//   const api = await createFakeApi({ port: 0 });
//   await fetch(api.url + '/__fixture/fail', { method: 'POST', body: JSON.stringify({ path: '/api/v1/user/me', status: 401 }) });
//   await api.close();
//
// Control API (not under /api): POST /__fixture/reset {seed}, POST /__fixture/flags {...},
// POST /__fixture/fail {method?, path, status, body?, times?}, POST /__fixture/delay {method?, path, ms},
// GET /__fixture/requests[?path=], DELETE /__fixture/requests, POST /__fixture/ws/send {path?, userId?, message},
// POST /__fixture/ws/close {path?}, POST /__fixture/token {phone} (issues a token for a seeded user).
import { randomBytes } from 'node:crypto';
import http from 'node:http';
import { WebSocketServer } from 'ws';
import { seed, SMS_CODE } from './seed.mjs';

const PAGE_ORIGINS = [/^velq:\/\/localhost$/, /^http:\/\/127\.0\.0\.1(:\d+)?$/, /^http:\/\/localhost(:\d+)?$/, /^http:\/\/\[::1\](:\d+)?$/];
const BODY_LIMIT = 4 * 1024 * 1024;

function publicUser(u) {
  const { password: _password, ...rest } = u;
  return rest;
}

export async function createFakeApi({ port = 0, host = '127.0.0.1', seedName = 'demo' } = {}) {
  let state;
  const tokens = new Map(); // token -> user id
  let requests = [];
  let failures = [];
  let delays = [];
  const sockets = new Set();

  function reset(name = seedName) {
    state = seed(name);
    tokens.clear();
    requests = [];
    failures = [];
    delays = [];
    for (const s of sockets) s.ws.close(1000, 'reset');
  }
  reset();

  function issueToken(user) {
    const token = randomBytes(24).toString('hex');
    tokens.set(token, user.id);
    return token;
  }
  const userById = (id) => state.users.find((u) => u.id === id);
  const userByPhone = (phone) => state.users.find((u) => u.phone === phone);
  function bearerUser(req) {
    const m = /^Bearer (\S+)$/.exec(req.headers.authorization || '');
    if (!m || !tokens.has(m[1])) return null;
    return userById(tokens.get(m[1])) || null;
  }
  function newUser(phone) {
    const id = 1000 + state.users.length + 1;
    const now = new Date().toISOString();
    const user = {
      id, phone, password: null, nickname: `玩家${phone.slice(-4)}`, avatar_url: null, age: null, birthday: null,
      location: null, created_at: now, updated_at: now, identity_verified: false, real_name_masked: '',
      id_card_masked: '', identity_verified_at: null, face_verified: false, stone_balance: 0,
    };
    state.users.push(user);
    return user;
  }

  const err = (status, detail, code) => ({ status, body: { detail, code } });
  const UNAUTHORIZED = err(401, '未登录或登录已过期', 'UNAUTHORIZED');

  const routes = {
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
      tokens.delete(token);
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
    'POST /api/v1/logs/upload': ({ body }) =>
      typeof body.content === 'string' ? { body: { success: true, size: body.content.length } } : err(400, '日志内容为空', 'EMPTY_LOGS'),
  };
  const AUTH_FREE = new Set([
    'POST /api/v1/sms/send', 'POST /api/v1/sms/check', 'POST /api/v1/auth/login', 'POST /api/v1/auth/register',
    'POST /api/v1/auth/reset-password', 'GET /api/v1/features', 'POST /api/v1/logs/upload',
  ]);

  function cors(req, res) {
    const origin = req.headers.origin;
    if (origin && PAGE_ORIGINS.some((re) => re.test(origin))) {
      res.setHeader('Access-Control-Allow-Origin', origin);
      res.setHeader('Vary', 'Origin');
      res.setHeader('Access-Control-Allow-Headers', 'authorization, content-type, x-client-version');
      res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, DELETE, OPTIONS');
      res.setHeader('Access-Control-Max-Age', '600');
    }
  }

  function send(res, status, body) {
    if (status === 204 || body === undefined) {
      res.writeHead(status);
      res.end();
      return;
    }
    const text = JSON.stringify(body);
    res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(text) });
    res.end(text);
  }

  async function readBody(req) {
    const chunks = [];
    let size = 0;
    for await (const c of req) {
      size += c.length;
      if (size > BODY_LIMIT) throw new Error('body too large');
      chunks.push(c);
    }
    const text = Buffer.concat(chunks).toString('utf8');
    if (text === '') return {};
    return JSON.parse(text);
  }

  const matches = (rule, method, path) => (!rule.method || rule.method === method) && rule.path === path;

  async function control(req, res, url) {
    const path = url.pathname;
    const body = req.method === 'GET' || req.method === 'DELETE' ? {} : await readBody(req);
    if (req.method === 'POST' && path === '/__fixture/reset') reset(body.seed);
    else if (req.method === 'POST' && path === '/__fixture/flags') Object.assign(state.flags, body);
    else if (req.method === 'POST' && path === '/__fixture/fail')
      failures.push({ method: body.method, path: body.path, status: body.status ?? 500, body: body.body, times: body.times ?? Infinity });
    else if (req.method === 'POST' && path === '/__fixture/delay') delays.push({ method: body.method, path: body.path, ms: Number(body.ms) || 0 });
    else if (req.method === 'GET' && path === '/__fixture/requests') {
      const only = url.searchParams.get('path');
      return send(res, 200, only ? requests.filter((r) => r.path === only) : requests);
    } else if (req.method === 'DELETE' && path === '/__fixture/requests') requests = [];
    else if (req.method === 'POST' && path === '/__fixture/token') {
      const user = userByPhone(String(body.phone));
      if (!user) return send(res, 404, { detail: '用户不存在', code: 'NOT_FOUND' });
      return send(res, 200, { token: issueToken(user), user: publicUser(user) });
    } else if (req.method === 'POST' && path === '/__fixture/ws/send') {
      let n = 0;
      for (const s of sockets)
        if ((!body.path || s.path === body.path) && (body.userId == null || s.userId === body.userId)) {
          s.ws.send(JSON.stringify(body.message));
          n++;
        }
      return send(res, 200, { sent: n });
    } else if (req.method === 'POST' && path === '/__fixture/ws/close') {
      for (const s of sockets) if (!body.path || s.path === body.path) s.ws.close(1000, 'closed by fixture');
    } else return send(res, 404, { detail: '未知的控制接口', code: 'NOT_FOUND' });
    return send(res, 200, { ok: true });
  }

  async function handle(req, res) {
    cors(req, res);
    const url = new URL(req.url, 'http://127.0.0.1');
    if (req.method === 'OPTIONS') return send(res, 204);
    if (url.pathname.startsWith('/__fixture/')) return control(req, res, url);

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
    const key = `${req.method} ${url.pathname}`;
    const route = routes[key];
    if (!route) return send(res, 404, { detail: '接口不存在', code: 'NOT_FOUND' });
    const user = bearerUser(req);
    if (!AUTH_FREE.has(key) && !user) return send(res, UNAUTHORIZED.status, UNAUTHORIZED.body);
    const token = /^Bearer (\S+)$/.exec(req.headers.authorization || '')?.[1];
    const out = route({ body: body && typeof body === 'object' ? body : {}, user, token, query: entry.query });
    return send(res, out.status ?? 200, out.body);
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
  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const offered = String(req.headers['sec-websocket-protocol'] || '').split(',').map((s) => s.trim());
    const token = offered.find((p) => p.startsWith('bearer.'))?.slice(7);
    if (!token || !tokens.has(token)) {
      socket.end('HTTP/1.1 401 Unauthorized\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    requests.push({ method: 'WS', path: url.pathname, query: Object.fromEntries(url.searchParams), authorized: true, origin: req.headers.origin ?? null, body: null });
    wss.handleUpgrade(req, socket, head, (ws) => {
      const entry = { ws, path: url.pathname, userId: tokens.get(token), received: [] };
      sockets.add(entry);
      ws.on('message', (data, isBinary) => {
        requests.push({ method: 'WS-MESSAGE', path: url.pathname, body: isBinary ? { bytes: data.length } : String(data) });
      });
      ws.on('close', () => sockets.delete(entry));
      ws.send(JSON.stringify({ type: 'hello', user_id: entry.userId }));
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
    requests: () => requests,
    reset,
    close: () =>
      new Promise((resolve) => {
        for (const s of sockets) s.ws.terminate();
        wss.close();
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}
