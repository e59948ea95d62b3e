import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { callsOf, installFakeBridge } from '../../test-util/fakeBridge';
import { captureHotkey, formatHotkey, type KeyLike } from './capture';
import { createHotkeyManager, type HotkeyAction } from './manager';

const fake = installFakeBridge('main');
const REGISTER = 'plugin:global-shortcut|register';
const UNREGISTER = 'plugin:global-shortcut|unregister';

beforeEach(() => {
  localStorage.clear();
  fake.calls.length = 0;
  fake.set(REGISTER, null);
});
afterEach(() => {
  vi.useRealTimers();
});

/** Delivers a key event on the channel the last registration of the shortcut handed over. */
function press(shortcut: string, state: 'Pressed' | 'Released' = 'Pressed') {
  const reg = callsOf(fake, REGISTER)
    .map((c) => c.args as { shortcuts: string[]; handler: number })
    .filter((a) => a.shortcuts.includes(shortcut))
    .pop();
  if (!reg) throw new Error(`${shortcut} was never registered`);
  fake.press(reg.handler, { shortcut, id: 1, state });
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('stored shortcuts', () => {
  it.each<[string, string | null, string | null]>([
    ['an absent key gives the default', null, 'CommandOrControl+Alt+P'],
    ['a stored empty text leaves the action without a shortcut', '', null],
    ['a stored shortcut is used', 'Alt+F9', 'Alt+F9'],
  ])('%s', async (_name, storedValue, expected) => {
    if (storedValue !== null) localStorage.setItem('velq_hotkey_start_companion', storedValue);
    const m = createHotkeyManager();
    await m.loadHotkeys();
    expect(m.currentHotkey('start_companion')).toBe(expected);
    expect(m.currentHotkey('voice_companion')).toBeNull();
    const registered = callsOf(fake, REGISTER).map((c) => (c.args as { shortcuts: string[] }).shortcuts);
    expect(registered).toEqual(expected ? [[expected]] : []);
  });

  it('loads once: a second call joins the first', async () => {
    const m = createHotkeyManager();
    await Promise.all([m.loadHotkeys(), m.loadHotkeys()]);
    await m.loadHotkeys();
    expect(callsOf(fake, REGISTER)).toHaveLength(1);
  });

  it('unregisters a shortcut a previous page may have left before registering it', async () => {
    const m = createHotkeyManager();
    await m.loadHotkeys();
    expect(fake.calls.map((c) => c.cmd)).toEqual([UNREGISTER, REGISTER]);
    expect(fake.calls[1]!.args).toEqual({ shortcuts: ['CommandOrControl+Alt+P'], handler: expect.any(Number) });
  });
});

describe('changing a shortcut', () => {
  it('giving voice_companion the start shortcut clears start_companion and stores empty text for it', async () => {
    const m = createHotkeyManager();
    await m.loadHotkeys();
    expect(await m.setHotkey('voice_companion', 'CommandOrControl+Alt+P')).toBe(true);
    expect(m.currentHotkey('start_companion')).toBeNull();
    expect(localStorage.getItem('velq_hotkey_start_companion')).toBe('');
    expect(m.currentHotkey('voice_companion')).toBe('CommandOrControl+Alt+P');
    expect(localStorage.getItem('velq_hotkey_voice_companion')).toBe('CommandOrControl+Alt+P');

    // the press now reaches the listeners as voice_companion
    const heard: HotkeyAction[] = [];
    const off = m.subscribeHotkeys((a) => heard.push(a));
    await tick();
    press('CommandOrControl+Alt+P');
    await vi.waitFor(() => expect(heard).toEqual(['voice_companion']));
    off();
  });

  it('clearing a shortcut unregisters it and stores empty text', async () => {
    const m = createHotkeyManager();
    await m.loadHotkeys();
    fake.calls.length = 0;
    expect(await m.setHotkey('start_companion', null)).toBe(true);
    expect(callsOf(fake, UNREGISTER).map((c) => c.args)).toEqual([{ shortcuts: ['CommandOrControl+Alt+P'] }]);
    expect(localStorage.getItem('velq_hotkey_start_companion')).toBe('');
    expect(callsOf(fake, REGISTER)).toHaveLength(0);
  });

  it('a refused registration answers false and writes the failure to the console', async () => {
    const log = vi.fn();
    const m = createHotkeyManager({ log });
    fake.set(REGISTER, { reject: 'HotKey already registered' });
    expect(await m.setHotkey('voice_companion', 'Alt+K')).toBe(false);
    expect(log).toHaveBeenCalledWith('[hotkey] 注册热键失败 [voice_companion] Alt+K:', expect.anything());
    expect(String(log.mock.calls[0]![1])).toContain('HotKey already registered');
  });

  it('a refused unregistration is written to the console and the change goes on', async () => {
    const log = vi.fn();
    const m = createHotkeyManager({ log });
    await m.loadHotkeys();
    fake.set(UNREGISTER, { reject: 'not registered' });
    expect(await m.setHotkey('start_companion', 'Alt+F2')).toBe(true);
    fake.set(UNREGISTER, null);
    expect(log).toHaveBeenCalledWith(
      '[hotkey] 注销热键失败 [start_companion] CommandOrControl+Alt+P:',
      expect.anything(),
    );
    expect(m.currentHotkey('start_companion')).toBe('Alt+F2');
  });

  it('refuses a second registration while one is running', async () => {
    let release!: () => void;
    fake.set(REGISTER, () => new Promise<null>((r) => (release = () => r(null))));
    const m = createHotkeyManager();
    const first = m.registerAction('start_companion', 'Alt+1');
    await tick();
    expect(await m.registerAction('voice_companion', 'Alt+2')).toBe(false);
    release();
    expect(await first).toBe(true);
    fake.set(REGISTER, null);
    expect(await m.registerAction('voice_companion', 'Alt+2')).toBe(true);
  });
});

describe('routing "hotkey-triggered"', () => {
  it('a Pressed key event emits the action; Released does not; presses 300 ms apart arrive once', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_000_000);
    const m = createHotkeyManager();
    await m.loadHotkeys();
    const heard: HotkeyAction[] = [];
    const off = m.subscribeHotkeys((a) => heard.push(a));
    await tick();

    press('CommandOrControl+Alt+P', 'Released');
    press('CommandOrControl+Alt+P');
    await tick();
    vi.setSystemTime(1_000_300);
    press('CommandOrControl+Alt+P');
    await tick();
    expect(heard).toEqual(['start_companion']);
    expect(callsOf(fake, 'plugin:event|emit').map((c) => c.args)).toEqual([
      { event: 'hotkey-triggered', payload: 'start_companion' },
      { event: 'hotkey-triggered', payload: 'start_companion' },
    ]);

    vi.setSystemTime(1_000_800);
    press('CommandOrControl+Alt+P');
    await tick();
    expect(heard).toEqual(['start_companion', 'start_companion']);

    off();
    expect(fake.listenerCount('hotkey-triggered')).toBe(0);
  });

  it('one subscription serves every listener; the last one to leave removes it', async () => {
    const m = createHotkeyManager();
    const offA = m.subscribeHotkeys(() => {});
    const offB = m.subscribeHotkeys(() => {});
    await tick();
    expect(fake.listenerCount('hotkey-triggered')).toBe(1);
    offA();
    expect(fake.listenerCount('hotkey-triggered')).toBe(1);
    offB();
    expect(fake.listenerCount('hotkey-triggered')).toBe(0);
  });

  it('the voice flag is read once', () => {
    const m = createHotkeyManager();
    m.markVoiceHotkey();
    expect([m.takeVoiceHotkey(), m.takeVoiceHotkey()]).toEqual([true, false]);
  });
});

const k = (key: string, mods: Partial<KeyLike> = {}): KeyLike => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('capture and display', () => {
  it.each<[string, KeyLike, string | null]>([
    ['Ctrl+Shift+K', k('K', { ctrlKey: true, shiftKey: true }), 'CommandOrControl+Shift+K'],
    ['Meta counts as CommandOrControl', k('p', { metaKey: true, altKey: true }), 'CommandOrControl+Alt+P'],
    ['Shift alone', k('Shift', { shiftKey: true }), null],
    ['Control alone', k('Control', { ctrlKey: true }), null],
    ['space bar', k(' ', { altKey: true }), 'Alt+Space'],
    ['Escape', k('Escape', { ctrlKey: true }), null],
    ['Tab', k('Tab'), null],
    ['CapsLock', k('CapsLock'), null],
    ['NumLock', k('NumLock'), null],
    ['a named key keeps its name', k('F9'), 'F9'],
    ['a key without modifiers', k('x'), 'X'],
    ['an IME key press', k('Process', { ctrlKey: true }), null],
  ])('%s', (_n, e, expected) => {
    expect(captureHotkey(e)).toBe(expected);
  });

  it.each([
    ['CommandOrControl+Shift+K', 'Ctrl+Shift+K'],
    ['CmdOrCtrl+Alt+P', 'Ctrl+Alt+P'],
    ['Meta+F1', 'Win+F1'],
    [null, '未设置'],
    ['', '未设置'],
  ])('formats %j as %j', (s, expected) => {
    expect(formatHotkey(s)).toBe(expected);
  });
});
