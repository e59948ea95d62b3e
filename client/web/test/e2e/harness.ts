// Browser harness: Debian's chromium headless through playwright-core, one context per scenario
// with the fake bridge for the window label, an optional stored session, and a network guard that
// blocks and reports every request leaving loopback. Screenshots go to test-output/e2e/.
//
//   const h = await openPage('main', { session: '13800000001' });
//   await h.page.getByTestId('version').filter({ hasText: 'v2.7.1' }).waitFor();
//   await h.shot('main');
//   await h.close();                        // throws when the page reached outside loopback

import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { inject } from 'vitest';
import { fakeBridgeScript } from '../fake-bridge/script.mjs';

export type Label = 'main' | 'login' | 'voice';

const web = resolve(__dirname, '../..');
const OUT = resolve(web, 'test-output/e2e');
const fakeBridge = fakeBridgeScript();
const capabilities = JSON.parse(readFileSync(resolve(web, 'context/capabilities.json'), 'utf8'));
const appJson = JSON.parse(readFileSync(resolve(web, 'context/app.json'), 'utf8'));

const DOCUMENT: Record<Label, string> = { main: '/index.html', login: '/login.html', voice: '/voice.html' };
const VIEWPORT: Record<Label, { width: number; height: number }> = {
  main: { width: 1280, height: 800 },
  login: { width: 1232, height: 692 },
  voice: { width: 340, height: 210 },
};

function chromiumPath(): string {
  if (process.env['CHROMIUM']) return process.env['CHROMIUM'];
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim() || '/usr/bin/chromium';
  } catch {
    return '/usr/bin/chromium';
  }
}

export function isLoopback(url: URL): boolean {
  if (url.protocol === 'data:' || url.protocol === 'blob:' || url.protocol === 'about:') return true;
  return ['127.0.0.1', 'localhost', '[::1]'].includes(url.hostname);
}

let browser: Browser | null = null;

/** The shared browser; `extraArgs` count only when this call starts it (see `closeBrowser`). */
export async function launchBrowser(extraArgs: readonly string[] = []): Promise<Browser> {
  const root = process.getuid?.() === 0;
  browser ??= await chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    // Sandbox on for ordinary users; playwright adds --no-sandbox only when this is false (root).
    chromiumSandbox: !root,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-dev-shm-usage',
      ...extraArgs,
    ],
  });
  return browser;
}

export async function closeBrowser(): Promise<void> {
  await browser?.close();
  browser = null;
}

export interface BridgeCall {
  cmd: string;
  args?: unknown;
  bytes?: number[];
}

export interface OpenOptions {
  /** Phone of a seeded user whose session is stored before the page loads. */
  session?: string;
  /** Fixed answers of the fake bridge: value, or { reject: text }. */
  commands?: Record<string, unknown>;
  /** Script run in the page before its own scripts (after the fake bridge). */
  beforeLoad?: string;
  /** Script run before the fake bridge starts (it may add function answers to `__VELQ_FAKE_CONFIG__.commands`). */
  beforeBridge?: string;
  /** Runs before the page loads, e.g. to route requests its first render makes. */
  prepare?: (context: BrowserContext, apiUrl: string) => Promise<void>;
}

export interface Harness {
  page: Page;
  context: BrowserContext;
  apiUrl: string;
  bridgeCalls(cmd?: string): Promise<BridgeCall[]>;
  apiRequests(path?: string): Promise<Array<Record<string, unknown>>>;
  blocked(): string[];
  /** Delivers a back-end event to the page, as the shell's event bridge does. */
  emit(event: string, payload: unknown): Promise<void>;
  shot(name: string): Promise<void>;
  close(opts?: { allowBlocked?: boolean }): Promise<void>;
}

export async function fixture(path: string, body: unknown = {}): Promise<unknown> {
  const r = await fetch(inject('apiUrl') + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  if (!r.ok) throw new Error(`fixture ${path}: ${r.status}`);
  return r.json();
}

/** The outer deadline of every wait for a condition in the browser tests. */
export const WAIT_MS = 20_000;

export async function openPage(label: Label, opts: OpenOptions = {}): Promise<Harness> {
  const apiUrl = inject('apiUrl');
  const pageUrl = inject('pageUrl');
  const b = await launchBrowser();
  const context = await b.newContext({ viewport: VIEWPORT[label], locale: 'zh-CN', timezoneId: 'Asia/Shanghai' });
  // Waits are for conditions; on a loaded machine a page can take many seconds to get there.
  context.setDefaultTimeout(WAIT_MS);
  const blocked: string[] = [];
  await context.route(
    (url) => !isLoopback(url),
    (route) => {
      blocked.push(route.request().url());
      return route.abort('blockedbyclient');
    },
  );
  await context.routeWebSocket(
    (url) => !isLoopback(url),
    (ws) => {
      blocked.push(ws.url());
      return ws.close();
    },
  );

  await context.addInitScript(
    (config) => {
      (window as unknown as Record<string, unknown>)['__VELQ_FAKE_CONFIG__'] = config;
    },
    { label, capabilities, app: appJson, commands: opts.commands ?? {} },
  );
  if (opts.beforeBridge) await context.addInitScript({ content: opts.beforeBridge });
  await context.addInitScript({ content: fakeBridge });
  if (opts.session) {
    const { token, user } = (await fixture('/__fixture/token', { phone: opts.session })) as {
      token: string;
      user: unknown;
    };
    await context.addInitScript(
      ([t, u]) => {
        // Only the first document of the tab: a reload keeps what the page stored since (a
        // renewed token, a logout), as it does for a user.
        if (sessionStorage.getItem('__velq_e2e_session')) return;
        sessionStorage.setItem('__velq_e2e_session', '1');
        localStorage.setItem('auth_token', t as string);
        localStorage.setItem('auth_user', JSON.stringify(u));
      },
      [token, user],
    );
  }

  if (opts.beforeLoad) await context.addInitScript({ content: opts.beforeLoad });
  if (opts.prepare) await opts.prepare(context, apiUrl);

  const page = await context.newPage();
  const pageErrors: string[] = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));
  await page.goto(pageUrl + DOCUMENT[label]);

  return {
    page,
    context,
    apiUrl,
    bridgeCalls: async (cmd) => {
      const calls = (await page.evaluate(() =>
        JSON.parse(JSON.stringify((window as never as { __velqFake: { calls: unknown } }).__velqFake.calls)),
      )) as BridgeCall[];
      return cmd ? calls.filter((c) => c.cmd === cmd) : calls;
    },
    apiRequests: async (path) => {
      const r = await fetch(`${apiUrl}/__fixture/requests${path ? `?path=${encodeURIComponent(path)}` : ''}`);
      return (await r.json()) as Array<Record<string, unknown>>;
    },
    blocked: () => [...blocked],
    emit: async (event, payload) => {
      await page.evaluate(([e, p]) => window.__VELQ_IPC__!.dispatch(e as string, p), [event, payload] as const);
    },
    shot: async (name) => {
      mkdirSync(OUT, { recursive: true });
      await page.screenshot({ path: resolve(OUT, `${name}.png`) });
    },
    close: async ({ allowBlocked = false } = {}) => {
      // A route handler still at work when the page goes (its response disposed) is not a fault.
      await context.unrouteAll({ behavior: 'ignoreErrors' });
      await context.close();
      if (!allowBlocked && blocked.length) throw new Error(`requests left loopback: ${blocked.join(', ')}`);
      if (pageErrors.length) throw new Error(`page errors: ${pageErrors.join('; ')}`);
    },
  };
}
