// A small W3C WebDriver client over fetch, for WebKitWebDriver driving the real client.
//
//   const d = await Driver.start({ binary, args: ['--automation'], env, log });
//   await d.click('button[type="submit"]');
//   await d.quit();          // ends the session, the driver and everything they started
//
// Each driver listens on its own free port. The driver and the programs it starts run in their
// own process group, and every process still alive below the driver is killed at the end, since
// ending a session kills the client without its own cleanup. Each driver also marks the
// environment it hands on (VELQ_DRIVER_MARK) and its end kills every process carrying that mark,
// those re-parented away from the driver included.

import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

/** WebDriver's codes for the keys without a character of their own. */
export const KEY = { escape: '\uE00C', enter: '\uE007', shift: '\uE008', control: '\uE009', alt: '\uE00A' };

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Every live descendant of `root` (by walking /proc). */
export function descendants(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parent.set(Number(name), ppid);
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const walk = (pid) => {
    for (const [child, p] of parent)
      if (p === pid) {
        out.push(child);
        walk(child);
      }
  };
  walk(root);
  return out;
}

/** The environment variables that mark the processes of one scenario and of one driver. */
export const MARK_ENV = 'VELQ_SCENARIO_MARK';
export const DRIVER_MARK_ENV = 'VELQ_DRIVER_MARK';

/** Live processes whose environment holds `name`=`mark` (zombies have none), as {pid, cmd}. */
export function marked(mark, name = MARK_ENV) {
  const needle = Buffer.from(`\0${name}=${mark}\0`);
  const out = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      const env = Buffer.concat([Buffer.from([0]), readFileSync(`/proc/${name}/environ`)]);
      if (env.indexOf(needle) < 0) continue;
      const cmd = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0').join(' ').trim();
      out.push({ pid: Number(name), cmd });
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return out;
}

/** Kills every process carrying `mark`; answers how many it signalled. */
export function killMarked(mark, name = MARK_ENV) {
  let n = 0;
  for (const { pid } of marked(mark, name)) {
    try {
      process.kill(pid, 'SIGKILL');
      n++;
    } catch {
      // already gone
    }
  }
  return n;
}

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path}: ${status} ${value?.error ?? ''} ${value?.message ?? JSON.stringify(value)}`);
    this.code = value?.error;
  }
}

const windowMayClose = (p) =>
  p.catch((e) => {
    if (e.code !== 'no such window') throw e;
    return null;
  });

export class Driver {
  /**
   * Starts WebKitWebDriver on a free port and opens a session on `binary`. `env` is the client's
   * environment (the driver hands its own on); `onOutput` gets the driver's and client's output.
   */
  static async start({ binary, args = [], env = process.env, browserName, onOutput = () => {}, timeoutMs = 60000 }) {
    const port = await freePort();
    const mark = `${process.pid}-${port}-${randomBytes(6).toString('hex')}`;
    const proc = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: { ...env, [DRIVER_MARK_ENV]: mark },
      detached: true,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const d = new Driver(port, proc, mark);
    proc.stdout.on('data', (b) => onOutput(String(b)));
    proc.stderr.on('data', (b) => onOutput(String(b)));
    proc.once('exit', () => (d.exited = true));
    const until = Date.now() + 10000;
    for (;;) {
      try {
        const r = await fetch(`${d.base}/status`);
        if (r.ok) break;
      } catch {
        // not listening yet
      }
      if (d.exited || Date.now() > until) throw new Error('WebKitWebDriver did not start');
      await sleep(50);
    }
    const caps = {
      capabilities: {
        alwaysMatch: {
          browserName: browserName ?? binary.split('/').pop(),
          'webkitgtk:browserOptions': { binary, args },
        },
      },
    };
    const created = await d.send('POST', '/session', caps, timeoutMs);
    d.session = created.sessionId;
    return d;
  }

  constructor(port, proc, mark = null) {
    this.port = port;
    this.proc = proc;
    this.mark = mark;
    this.base = `http://127.0.0.1:${port}`;
    this.session = null;
    this.exited = false;
    this.paths = new Map(); // page path by window handle
  }

  async send(method, path, body, timeoutMs = 30000) {
    const r = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const json = await r.json().catch(() => ({}));
    if (!r.ok) throw new WebDriverError(method, path, r.status, json.value);
    return json.value;
  }

  cmd(method, path, body, timeoutMs) {
    return this.send(method, `/session/${this.session}${path}`, body, timeoutMs);
  }

  // Windows.
  handles() {
    return this.cmd('GET', '/window/handles');
  }
  switchTo(handle) {
    return this.cmd('POST', '/window', { handle });
  }
  title() {
    return this.cmd('GET', '/title');
  }
  screenshot() {
    return this.cmd('GET', '/screenshot').then((b64) => Buffer.from(b64, 'base64'));
  }

  url() {
    return this.cmd('GET', '/url');
  }

  /**
   * The page path ("/login.html") of every window, by handle. A window's page is asked once: a
   * command that reaches a page while its window closes ends the whole session.
   */
  async pages() {
    const out = new Map();
    const current = await this.cmd('GET', '/window').catch(() => null);
    const handles = await this.handles().catch(() => []);
    let moved = false;
    for (const h of handles) {
      if (!this.paths.has(h)) {
        try {
          await this.switchTo(h);
          moved = true;
          const path = new URL(await this.url()).pathname;
          if (path !== '/' && path !== 'blank') this.paths.set(h, path);
        } catch {
          // closed meanwhile
        }
      }
      if (this.paths.has(h)) out.set(h, this.paths.get(h));
    }
    if (moved && current && handles.includes(current)) await this.switchTo(current).catch(() => {});
    return out;
  }

  /** Waits until a window shows the page `path` and switches to it; answers its handle. */
  async window(path, timeoutMs = 30000) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      for (const [h, p] of await this.pages())
        if (p === path) {
          await this.switchTo(h);
          return h;
        }
      if (Date.now() > until) throw new Error(`no window shows ${path}`);
      await sleep(100);
    }
  }

  /** Waits until no window shows the page `path`. */
  async windowGone(path, timeoutMs = 30000) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      if (![...(await this.pages()).values()].includes(path)) return;
      if (Date.now() > until) throw new Error(`the window of ${path} stayed`);
      await sleep(100);
    }
  }

  // Scripts.
  run(script, ...args) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }
  runAsync(script, ...args) {
    return this.cmd('POST', '/execute/async', { script, args }, 60000);
  }

  // Elements by CSS selector.
  async find(css, timeoutMs = 30000) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      try {
        const el = await this.cmd('POST', '/element', { using: 'css selector', value: css });
        return el[ELEMENT];
      } catch (e) {
        // A window still loading its page answers errors too.
        if (Date.now() > until || e.code === 'invalid session id') throw new Error(`no element ${css}: ${e.message}`);
      }
      await sleep(50);
    }
  }
  async click(css) {
    // A page that renders again between the look-up and the click makes the element stale.
    for (let tries = 0; ; tries++) {
      const id = await this.find(css);
      try {
        return await this.cmd('POST', `/element/${id}/click`, {});
      } catch (e) {
        if (e.code !== 'stale element reference' || tries > 20) throw e;
      }
    }
  }
  /** A click whose effect may close the clicked window before the driver answers (a sign-in that
   *  hands over to the main window): a lost window counts as done, what follows checks the result. */
  clickClosing(css) {
    return windowMayClose(this.click(css));
  }
  clickTextClosing(css, text) {
    return windowMayClose(this.clickText(css, text));
  }
  async type(css, text) {
    const id = await this.find(css);
    await this.cmd('POST', `/element/${id}/value`, { text });
  }
  async text(css) {
    return this.cmd('GET', `/element/${await this.find(css)}/text`);
  }
  /** Presses and releases a key ("\uE00C" is Escape) on the focused element. */
  async key(k) {
    await this.cmd('POST', '/actions', {
      actions: [
        {
          type: 'key',
          id: 'keyboard',
          actions: [
            { type: 'keyDown', value: k },
            { type: 'keyUp', value: k },
          ],
        },
      ],
    });
    await this.cmd('DELETE', '/actions');
  }

  /** Presses `keys` in order and releases them in reverse: a chord such as Ctrl+Shift+K is
   *  chord(KEY.control, KEY.shift, 'k'). */
  async chord(...keys) {
    await this.cmd('POST', '/actions', {
      actions: [
        {
          type: 'key',
          id: 'keyboard',
          actions: [
            ...keys.map((value) => ({ type: 'keyDown', value })),
            ...[...keys].reverse().map((value) => ({ type: 'keyUp', value })),
          ],
        },
      ],
    });
    await this.cmd('DELETE', '/actions');
  }

  /** Clicks at a point of the viewport. */
  async clickAt(x, y) {
    await this.cmd('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerUp', button: 0 },
          ],
        },
      ],
    });
    await this.cmd('DELETE', '/actions');
  }

  /** Clicks the first element matching `css` whose text is `text`. */
  async clickText(css, text, timeoutMs = 30000) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      // A window still loading its page answers errors too.
      const el = await this.run(
        'return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]) ?? null;',
        css,
        text,
      ).catch((e) => (Date.now() > until || e.code === 'invalid session id' ? Promise.reject(e) : null));
      if (el) return this.cmd('POST', `/element/${el[ELEMENT]}/click`, {});
      if (Date.now() > until) throw new Error(`no ${css} reading "${text}"`);
      await sleep(50);
    }
  }

  /** Ends the session (which ends the client), the driver, and anything left below it. */
  async quit() {
    const left = this.exited ? [] : descendants(this.proc.pid);
    if (this.session) await this.send('DELETE', `/session/${this.session}`, undefined, 5000).catch(() => {});
    this.session = null;
    this.kill(left);
  }

  kill(extra = []) {
    const pids = [...new Set([...extra, ...(this.exited ? [] : descendants(this.proc.pid))])];
    try {
      process.kill(-this.proc.pid, 'SIGKILL');
    } catch {
      // already gone
    }
    for (const pid of pids) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    if (this.mark) killMarked(this.mark, DRIVER_MARK_ENV);
  }
}
