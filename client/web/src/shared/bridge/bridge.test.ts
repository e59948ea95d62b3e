// @vitest-environment node
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { JSDOM } from 'jsdom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CommandError, emit, invoke, listen } from './ipc';
import { globalShortcut, opener } from './plugins';
import { fakeBridgeCore } from '../../../test/fake-bridge/script.mjs';

const web = resolve(__dirname, '../../..');
const capabilities = JSON.parse(readFileSync(resolve(web, 'context/capabilities.json'), 'utf8'));
const appJson = JSON.parse(readFileSync(resolve(web, 'context/app.json'), 'utf8'));
const fakeBridge: string = fakeBridgeCore();

interface Fake {
  calls: Array<{ cmd: string; args?: unknown; bytes?: number[] }>;
  set(cmd: string, answer: unknown): void;
  emit(event: string, payload: unknown): void;
  press(id: number, msg: unknown): void;
  listenerCount(event: string): number;
}

/** A fresh page of the given window with the fake bridge installed, as the browser tests do it. */
function page(label: string): Fake {
  const dom = new JSDOM('', { runScripts: 'outside-only', url: 'http://127.0.0.1/' });
  const w = dom.window as unknown as Window & {
    __VELQ_FAKE_CONFIG__: unknown;
    __velqFake: Fake;
    eval(src: string): void;
  };
  w.__VELQ_FAKE_CONFIG__ = { label, capabilities, app: appJson };
  w.eval(fakeBridge);
  vi.stubGlobal('window', w);
  return w.__velqFake;
}

async function outcome(p: Promise<unknown>): Promise<string> {
  try {
    await p;
    return 'ok';
  } catch (e) {
    return e instanceof CommandError ? 'refused' : `other: ${String(e)}`;
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('permission set', () => {
  it.each([
    ['plugin:autostart|enable', 'login', 'refused'],
    ['plugin:autostart|enable', 'main', 'ok'],
    ['plugin:window|set_position', 'main', 'refused'],
    ['plugin:window|set_position', 'login', 'refused'],
    ['plugin:window|set_position', 'debug', 'refused'],
    ['plugin:window|set_position', 'voice', 'refused'],
    ['plugin:window|hide', 'main', 'refused'],
    ['plugin:window|minimize', 'voice', 'refused'],
    ['plugin:window|minimize', 'main', 'ok'],
    ['plugin:app|version', 'voice', 'ok'],
    ['plugin:app|name', 'voice', 'refused'],
    ['plugin:event|emit', 'voice', 'ok'],
    ['plugin:event|listen', 'voice', 'ok'],
    ['get_voice_params', 'voice', 'ok'],
    ['login_success', 'voice', 'ok'],
  ])('%s from %s: %s', async (cmd, label, expected) => {
    page(label);
    expect(await outcome(invoke(cmd))).toBe(expected);
  });

  it('answers the version query with the application version', async () => {
    page('login');
    await expect(invoke('plugin:app|version')).resolves.toBe('2.7.1');
  });

  it.each([
    ['https://www.velq.invalid/terms', 'ok'],
    ['mailto:help@velq.invalid', 'ok'],
    ['file:///etc/passwd', 'refused'],
    ['javascript:alert(1)', 'refused'],
  ])('applies the opener scope to %s', async (url, expected) => {
    page('main');
    expect(await outcome(opener.openUrl(url))).toBe(expected);
  });
});

describe('commands', () => {
  it('rejects with the command’s own text and records the call', async () => {
    const fake = page('main');
    fake.set('login_success', { reject: '登录窗口不存在' });
    const err = await invoke('login_success', { a: 1 }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(CommandError);
    expect((err as Error).message).toBe('登录窗口不存在');
    expect(fake.calls).toEqual([{ cmd: 'login_success', args: { a: 1 } }]);
    await expect(invoke('no_such_command')).rejects.toThrow('Command no_such_command not found');
  });

  it('sends a typed array as the raw body and returns bytes unchanged', async () => {
    const fake = page('main');
    fake.set('asr_recognize', (body: ArrayBuffer) => new Uint8Array(body).reduce((a, b) => a + b, 0));
    await expect(invoke('asr_recognize', new Uint8Array([1, 2, 250]))).resolves.toBe(253);
    expect(fake.calls[0]).toEqual({ cmd: 'asr_recognize', bytes: [1, 2, 250] });
  });
});

describe('events and channels', () => {
  it('delivers back-end events until unlistened', async () => {
    const fake = page('voice');
    const seen: unknown[] = [];
    const off = await listen('velq-event', (p) => seen.push(p));
    fake.emit('velq-event', 'CloseConfirmRequested');
    fake.emit('other-event', 1);
    off();
    fake.emit('velq-event', { GsiKdaUpdate: { kills: 1 } });
    expect(seen).toEqual(['CloseConfirmRequested']);
    expect(fake.listenerCount('velq-event')).toBe(0);
  });

  it('emits to the page’s own listeners', async () => {
    page('main');
    const seen: unknown[] = [];
    await listen('hotkey-triggered', (p) => seen.push(p));
    await emit('hotkey-triggered', { action: 'voice' });
    expect(seen).toEqual([{ action: 'voice' }]);
  });

  it('hands shortcut presses to the registered handler', async () => {
    const fake = page('main');
    const pressed: unknown[] = [];
    await globalShortcut.register(['CommandOrControl+Shift+K'], (e) => pressed.push(e.state));
    const call = fake.calls.find((c) => c.cmd === 'plugin:global-shortcut|register')!;
    const id = (call.args as { handler: number }).handler;
    fake.press(id, { shortcut: 'CommandOrControl+Shift+K', state: 'Pressed' });
    expect(pressed).toEqual(['Pressed']);
  });
});
