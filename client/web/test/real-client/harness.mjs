// Runs one real-client scenario: the fake API in this process on a free port (handed to the client
// as its run-time API origin), a sandbox for the client's data, an X server of its own (Xvfb on a
// display number it picks itself), a private session bus with the accessibility bus off, WebDriver sessions on the client, an outer timeout, and the end of every
// process started on the way, however the scenario ends. Every such process carries a marker in
// its environment; a scenario that leaves one alive fails.
//
//   await scenario('login-logout', async (t) => {
//     const d = await t.launch();              // tessarine --automation under WebKitWebDriver
//     await d.window(LOGIN);
//   });
//
// Usage: node <scenario>.mjs <tessarine>. Screenshots and the client's output go to
// client/web/test-output/real-client/<scenario>/.

import {
  chmodSync,
  closeSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { createFakeApi } from '../fake-api/server.mjs';
import { Driver, MARK_ENV, killMarked, marked } from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const WEB = resolve(here, '../..');

// The pages of the login and main windows.
export const LOGIN = '/login.html';
export const MAIN = '/index.html';

export async function scenario(name, body, { timeoutMs = 150000 } = {}) {
  const exe = process.argv[2];
  if (!exe) fatal(`usage: node ${name}.mjs <tessarine>`, 2);
  const out = join(WEB, 'test-output/real-client', name);
  rmSync(out, { recursive: true, force: true });
  mkdirSync(out, { recursive: true });
  const sandbox = mkdtempSync(join(tmpdir(), 'velq-real-client-'));
  mkdirSync(join(sandbox, 'data'));
  mkdirSync(join(sandbox, 'run'), { mode: 0o700 });

  // The driver starts this wrapper, which keeps the client's exit code.
  const wrapper = join(sandbox, 'tessarine');
  const exitFile = join(sandbox, 'exit-code');
  writeFileSync(wrapper, `#!/bin/sh\nrm -f '${exitFile}'\n'${resolve(exe)}' "$@"\necho $? > '${exitFile}'\n`);
  chmodSync(wrapper, 0o755);
  const drivers = [];
  const others = [];
  let output = '';
  // Marks every process of this scenario (inherited through the environment).
  const mark = `${name}-${process.pid}-${randomBytes(6).toString('hex')}`;
  // The fake API keeps its users, sessions and tokens in a file, as in a local run.
  const stateFile = join(sandbox, 'fake-api-state.json');
  let api = await createFakeApi({ port: 0, seedName: 'test', stateFile });
  const cleanup = () => {
    for (const d of drivers) d.kill();
    for (const p of others) {
      try {
        process.kill(-p.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    killMarked(mark);
    rmSync(sandbox, { recursive: true, force: true });
  };
  const timer = setTimeout(() => {
    console.error(`FAIL ${name}: still running after ${timeoutMs / 1000} s`);
    writeFileSync(join(out, 'client.log'), output);
    cleanup();
    process.exit(1);
  }, timeoutMs);
  for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => (cleanup(), process.exit(1)));

  const env = {
    ...process.env,
    HOME: sandbox,
    XDG_DATA_HOME: join(sandbox, 'data'),
    XDG_RUNTIME_DIR: join(sandbox, 'run'),
    VELQ_UPDATE_URL: 'https://127.0.0.1:9/velq/latest.json',
    VELQ_LOCAL_API_ORIGIN: api.url,
    // No accessibility bus: nothing here reads it, and its launcher outlives the client.
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    [MARK_ENV]: mark,
  };
  delete env.AT_SPI_BUS_ADDRESS;
  const display = await xServer(env, sandbox, join(out, 'xvfb.log'));
  others.push(display.proc);
  // The scenario's own X tools (xdotool, xprop) reach the same server.
  for (const k of ['DISPLAY', 'XAUTHORITY']) process.env[k] = env[k] = display[k];
  const bus = await sessionBus(env, join(out, 'bus.log'));
  others.push(bus.proc);
  env.DBUS_SESSION_BUS_ADDRESS = bus.address;

  const t = {
    get api() {
      return api;
    },
    /** Ends the fake API and starts it again from its state file, on the same port. */
    async restartApi() {
      const port = api.port;
      await api.close();
      api = await createFakeApi({ port, seedName: 'test', stateFile });
    },
    out,
    sandbox,
    env,
    /** Output of the client (and its driver) so far. */
    output: () => output,
    /** Console errors and uncaught page errors the client wrote so far. */
    consoleErrors: () => output.split('\n').filter((l) => /\bCONSOLE (\S+ )?ERROR\b/.test(l)),
    /** Starts the client under a new driver. */
    async launch(env = {}) {
      const d = await Driver.start({
        binary: wrapper,
        browserName: 'tessarine',
        args: ['--automation'],
        env: { ...t.env, ...env },
        onOutput: (s) => (output += s),
      });
      drivers.push(d);
      return d;
    },
    /** An SMS login in the login window; answers once the main window shows the signed-in user. */
    async signIn(d) {
      await d.window(LOGIN);
      await d.type('input[aria-label="手机号"]', '13800000001');
      await d.type('input[aria-label="验证码"]', '123456');
      await d.clickClosing('button[type="submit"]');
      await d.windowGone(LOGIN);
      await d.window(MAIN);
      await until('the signed-in user', async () => (await d.text('[data-testid="user"]').catch(() => '')) === '星河');
    },
    /** Argument `i` of the scenario after the client (tool paths from the test registration). */
    arg: (i) => process.argv[3 + i],
    /** Starts a helper process that ends with the scenario. */
    spawn(cmd, args, opts = {}) {
      const p = spawn(cmd, args, { detached: true, env: t.env, ...opts });
      others.push(p);
      return p;
    },
    /** Starts openbox on this display and waits until it manages windows. */
    async windowManager() {
      t.spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
      await until('openbox', () => /window id/.test(x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK')));
    },
    /** The exit code of the last client once it ended, else null. */
    exitCode: () => (existsSync(exitFile) ? Number(readFileSync(exitFile, 'utf8')) : null),
    async requests(path) {
      const r = await fetch(`${api.url}/__fixture/requests${path ? `?path=${encodeURIComponent(path)}` : ''}`);
      return r.json();
    },
    async shot(d, file) {
      writeFileSync(join(out, file), await d.screenshot());
    },
  };

  let code = 0;
  try {
    await body(t);
    console.log(`PASS ${name}`);
  } catch (e) {
    code = 1;
    console.error(`FAIL ${name}: ${e?.stack ?? e}`);
    const tail = output
      .split('\n')
      .slice(-40)
      .map((l) => `  [client] ${l}`)
      .join('\n');
    if (tail.trim()) console.error(tail);
    // What was open and what the pages last asked for, to tell a lost window from a slow one.
    for (const d of drivers) {
      const pages = await Promise.race([
        d.pages().catch((e) => e.message),
        new Promise((r) => setTimeout(() => r('no answer'), 5000)),
      ]);
      console.error(
        `  [windows] ${pages instanceof Map ? JSON.stringify([...pages.values()]) : pages}; client exit code ${t.exitCode()}`,
      );
    }
    for (const r of api.requests().slice(-12))
      console.error(`  [api] ${r.method} ${r.path}${r.status ? ` ${r.status}` : ''}`);
  } finally {
    clearTimeout(timer);
    writeFileSync(join(out, 'client.log'), output);
    for (const d of drivers) await d.quit();
    for (const p of others) {
      try {
        process.kill(-p.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    // What the driver and the helpers' ends missed is a fault of the scenario's clean-up.
    const left = await leftAfter(mark);
    if (left.length > 0) {
      code = 1;
      console.error(
        `FAIL ${name}: ${left.length} process(es) left after the scenario:\n${left.map((p) => `  ${p.pid} ${p.cmd}`).join('\n')}`,
      );
    }
    cleanup();
    await api.close();
  }
  process.exit(code);
}

/** The processes carrying `mark` that are still alive once a few seconds passed. */
async function leftAfter(mark, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const left = marked(mark);
    if (left.length === 0 || Date.now() > end) return left;
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * An X server for the scenario alone. Xvfb picks a free display number itself (-displayfd), so
 * scenarios and other tests starting X servers at the same time never race for one; a cookie in
 * the sandbox keeps other local clients out.
 */
async function xServer(env, sandbox, logFile) {
  // One Xauthority entry for any display of this host (family "wild", no display number).
  const cookie = randomBytes(16);
  const field = (b) => Buffer.concat([Buffer.from([b.length >> 8, b.length & 255]), b]);
  const XAUTHORITY = join(sandbox, 'Xauthority');
  writeFileSync(
    XAUTHORITY,
    Buffer.concat([
      Buffer.from([0xff, 0xff]),
      field(Buffer.alloc(0)),
      field(Buffer.alloc(0)),
      field(Buffer.from('MIT-MAGIC-COOKIE-1')),
      field(cookie),
    ]),
    { mode: 0o600 },
  );
  const log = openSync(logFile, 'a');
  const proc = spawn(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-auth', XAUTHORITY],
    {
      env,
      detached: true,
      stdio: ['ignore', log, log, 'pipe'],
    },
  );
  closeSync(log);
  let text = '';
  const number = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('Xvfb gave no display number')), 30000);
    proc.once('error', (e) => (clearTimeout(timer), reject(e)));
    proc.once('exit', (c) => (clearTimeout(timer), reject(new Error(`Xvfb ended (${c}) before it was ready`))));
    proc.stdio[3].on('data', (d) => {
      text += d;
      const nl = text.indexOf('\n');
      if (nl >= 0) {
        clearTimeout(timer);
        resolve(text.slice(0, nl).trim());
      }
    });
  });
  proc.removeAllListeners('exit');
  return { proc, DISPLAY: `:${number}`, XAUTHORITY };
}

/** A private session bus for the scenario (dbus-daemon in its own process group). */
async function sessionBus(env, logFile) {
  const log = openSync(logFile, 'a');
  const proc = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    env,
    detached: true,
    stdio: ['ignore', 'pipe', log],
  });
  closeSync(log);
  let text = '';
  const address = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('dbus-daemon gave no address')), 15000);
    proc.once('error', (e) => (clearTimeout(timer), reject(e)));
    proc.once('exit', (c) => (clearTimeout(timer), reject(new Error(`dbus-daemon ended (${c})`))));
    proc.stdout.on('data', (b) => {
      text += String(b);
      const nl = text.indexOf('\n');
      if (nl < 0) return;
      clearTimeout(timer);
      resolve(text.slice(0, nl).trim());
    });
  });
  proc.removeAllListeners('exit');
  return { proc, address };
}

function fatal(msg, code) {
  console.error(msg);
  process.exit(code);
}

/** Runs an X tool and answers its output ('' when it fails). */
export function x(tool, ...args) {
  try {
    return execFileSync(tool, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return '';
  }
}

export async function until(what, check, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
