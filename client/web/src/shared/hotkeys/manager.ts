// The main page's two global shortcuts. The page registers them with the shell's global-shortcut
// facility; a press becomes the webview event "hotkey-triggered" with the action id, which reaches
// the listeners debounced per action. Keys persist in local storage: absent → the default,
// empty text → no shortcut, else that shortcut.
//
//   await loadHotkeys();
//   const off = subscribeHotkeys((action) => action === 'start_companion' && toggleCompanion());
//   if (!(await setHotkey('voice_companion', 'CommandOrControl+Shift+K'))) showError(HOTKEY_REGISTER_FAILED);

import { emit, globalShortcut, listen, type ShortcutEvent } from '../bridge';
import { safeLocalStorage } from '../storage';

export type HotkeyAction = 'start_companion' | 'voice_companion';

export interface HotkeyActionInfo {
  id: HotkeyAction;
  storageKey: string;
  defaultShortcut: string | null;
  title: string;
  description: string;
}

export const HOTKEY_ACTIONS: readonly HotkeyActionInfo[] = Object.freeze([
  {
    id: 'start_companion',
    storageKey: 'velq_hotkey_start_companion',
    defaultShortcut: 'CommandOrControl+Alt+P',
    title: '开启陪伴的快捷键',
    description: '全局生效，按下后直接唤起 AI 陪伴面板（游戏内亦可响应）。',
  },
  {
    id: 'voice_companion',
    storageKey: 'velq_hotkey_voice_companion',
    defaultShortcut: null,
    title: '语音陪伴的快捷键',
    description: '按下后开启/关闭语音对话，不打断游戏内操作。',
  },
]);

export const HOTKEY_EVENT = 'hotkey-triggered';
export const HOTKEY_DEBOUNCE_MS = 400;
export const HOTKEY_REGISTER_FAILED = '该组合键注册失败（可能已被系统或其它程序占用），请换一个组合键。';

export interface HotkeyDeps {
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  register(shortcuts: string[], handler: (e: ShortcutEvent) => void): Promise<void>;
  unregister(shortcuts: string[]): Promise<unknown>;
  emit(event: string, payload: unknown): Promise<void>;
  listen(event: string, cb: (payload: unknown) => void): Promise<() => void>;
  now(): number;
  log(...args: unknown[]): void;
}

const defaultDeps = (): HotkeyDeps => ({
  storage: safeLocalStorage(),
  register: (s, h) => globalShortcut.register(s, h),
  unregister: (s) => globalShortcut.unregister(s),
  emit: (e, p) => emit(e, p),
  listen: (e, cb) => listen(e, cb),
  now: () => Date.now(),
  log: (...a) => console.error(...a),
});

export type HotkeyListener = (action: HotkeyAction) => void;

export interface HotkeyManager {
  loadHotkeys(): Promise<void>;
  registerAction(action: HotkeyAction, shortcut: string | null): Promise<boolean>;
  setHotkey(action: HotkeyAction, shortcut: string | null): Promise<boolean>;
  currentHotkey(action: HotkeyAction): string | null;
  subscribeHotkeys(listener: HotkeyListener): () => void;
  markVoiceHotkey(): void;
  takeVoiceHotkey(): boolean;
}

const info = (a: HotkeyAction) => HOTKEY_ACTIONS.find((x) => x.id === a)!;
const isAction = (v: unknown): v is HotkeyAction => HOTKEY_ACTIONS.some((a) => a.id === v);

export function createHotkeyManager(overrides: Partial<HotkeyDeps> = {}): HotkeyManager {
  const deps: HotkeyDeps = { ...defaultDeps(), ...overrides };
  const current: Record<HotkeyAction, string | null> = { start_companion: null, voice_companion: null };
  const registered = new Map<string, HotkeyAction>();
  const lastFired = new Map<HotkeyAction, number>();
  const listeners = new Set<HotkeyListener>();
  let loading: Promise<void> | null = null;
  let busy = false;
  let subscription: (() => void) | null = null;
  let attaching = false;
  let voiceFlag = false;

  function stored(action: HotkeyAction): string | null {
    const value = deps.storage.getItem(info(action).storageKey);
    if (value === null) return info(action).defaultShortcut;
    return value === '' ? null : value;
  }
  function clear(action: HotkeyAction): void {
    current[action] = null;
    deps.storage.setItem(info(action).storageKey, '');
  }
  function holder(shortcut: string, except: HotkeyAction): HotkeyAction | null {
    for (const a of HOTKEY_ACTIONS)
      if (a.id !== except && (current[a.id] === shortcut || registered.get(shortcut) === a.id)) return a.id;
    return null;
  }
  async function unregisterAction(action: HotkeyAction): Promise<void> {
    const shortcut = current[action];
    if (!shortcut) return;
    try {
      await deps.unregister([shortcut]);
    } catch (e) {
      deps.log(`[hotkey] 注销热键失败 [${action}] ${shortcut}:`, e);
    }
    if (registered.get(shortcut) === action) registered.delete(shortcut);
  }

  async function registerAction(action: HotkeyAction, shortcut: string | null): Promise<boolean> {
    if (!shortcut) return true;
    if (busy) return false;
    busy = true;
    try {
      if (registered.get(shortcut) === action) return true;
      // A previous page may have left it registered.
      await deps.unregister([shortcut]).catch(() => {});
      const other = holder(shortcut, action);
      if (other) {
        await unregisterAction(other);
        registered.delete(shortcut);
        clear(other);
      }
      await deps.register([shortcut], (e) => {
        if (e && e.state === 'Pressed') deps.emit(HOTKEY_EVENT, action).catch(() => {});
      });
      registered.set(shortcut, action);
      current[action] = shortcut;
      return true;
    } catch (e) {
      deps.log(`[hotkey] 注册热键失败 [${action}] ${shortcut}:`, e);
      return false;
    } finally {
      busy = false;
    }
  }

  async function setHotkey(action: HotkeyAction, shortcut: string | null): Promise<boolean> {
    await unregisterAction(action);
    clear(action);
    if (shortcut) {
      const other = holder(shortcut, action);
      if (other) {
        await unregisterAction(other);
        clear(other);
      }
      current[action] = shortcut;
      deps.storage.setItem(info(action).storageKey, shortcut);
    }
    return registerAction(action, shortcut);
  }

  function loadHotkeys(): Promise<void> {
    loading ??= (async () => {
      for (const a of HOTKEY_ACTIONS) {
        const shortcut = stored(a.id);
        current[a.id] = shortcut;
        await registerAction(a.id, shortcut);
      }
    })();
    return loading;
  }

  function onTriggered(payload: unknown): void {
    if (!isAction(payload)) return;
    const now = deps.now();
    const last = lastFired.get(payload);
    if (last !== undefined && now - last < HOTKEY_DEBOUNCE_MS) return;
    lastFired.set(payload, now);
    for (const l of [...listeners]) l(payload);
  }

  function subscribeHotkeys(listener: HotkeyListener): () => void {
    listeners.add(listener);
    if (!subscription && !attaching) {
      attaching = true;
      deps.listen(HOTKEY_EVENT, onTriggered).then(
        (off) => {
          attaching = false;
          if (listeners.size === 0) off();
          else subscription = off;
        },
        () => {
          attaching = false;
        },
      );
    }
    return () => {
      listeners.delete(listener);
      if (listeners.size === 0 && subscription) {
        subscription();
        subscription = null;
      }
    };
  }

  return {
    loadHotkeys,
    registerAction,
    setHotkey,
    currentHotkey: (a) => current[a],
    subscribeHotkeys,
    markVoiceHotkey: () => {
      voiceFlag = true;
    },
    takeVoiceHotkey: () => {
      const v = voiceFlag;
      voiceFlag = false;
      return v;
    },
  };
}

let pageManager: HotkeyManager | null = null;
/** The page's manager (one per page). */
export function hotkeys(): HotkeyManager {
  return (pageManager ??= createHotkeyManager());
}

export const loadHotkeys = () => hotkeys().loadHotkeys();
export const registerAction = (a: HotkeyAction, s: string | null) => hotkeys().registerAction(a, s);
export const setHotkey = (a: HotkeyAction, s: string | null) => hotkeys().setHotkey(a, s);
export const currentHotkey = (a: HotkeyAction) => hotkeys().currentHotkey(a);
export const subscribeHotkeys = (l: HotkeyListener) => hotkeys().subscribeHotkeys(l);
export const markVoiceHotkey = () => hotkeys().markVoiceHotkey();
export const takeVoiceHotkey = () => hotkeys().takeVoiceHotkey();
