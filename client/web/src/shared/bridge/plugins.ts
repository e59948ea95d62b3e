// Typed helpers over the shell facilities the pages use. Each is one "plugin:{facility}|{command}"
// call and is bound by the window's permission set: a refused call rejects with a CommandError.
//
//   const version = await app.version();            // "2.7.1"
//   await win.startDragging();
//   const off = await globalShortcut.register(['CommandOrControl+Shift+K'], (e) => ...);

import { channel, invoke } from './ipc';

export const app = {
  version: () => invoke<string>('plugin:app|version'),
  name: () => invoke<string>('plugin:app|name'),
  identifier: () => invoke<string>('plugin:app|identifier'),
};

export const win = {
  isMaximized: () => invoke<boolean>('plugin:window|is_maximized'),
  maximize: () => invoke<void>('plugin:window|maximize'),
  unmaximize: () => invoke<void>('plugin:window|unmaximize'),
  toggleMaximize: () => invoke<void>('plugin:window|toggle_maximize'),
  minimize: () => invoke<void>('plugin:window|minimize'),
  close: () => invoke<void>('plugin:window|close'),
  setFocus: () => invoke<void>('plugin:window|set_focus'),
  startDragging: () => invoke<void>('plugin:window|start_dragging'),
  outerPosition: () => invoke<{ x: number; y: number }>('plugin:window|outer_position'),
  /** Not in the permission set of any window: kept for the drag fallback, which expects the refusal. */
  setPosition: (x: number, y: number) => invoke<void>('plugin:window|set_position', { value: { Physical: { x, y } } }),
};

export const autostart = {
  isEnabled: () => invoke<boolean>('plugin:autostart|is_enabled'),
  enable: () => invoke<void>('plugin:autostart|enable'),
  disable: () => invoke<void>('plugin:autostart|disable'),
};

export interface ShortcutEvent {
  shortcut: string;
  id?: number;
  state: 'Pressed' | 'Released';
}

export const globalShortcut = {
  /** Registers the shortcuts with one handler channel; resolves once the shell accepted them. */
  register: async (shortcuts: string[], handler: (e: ShortcutEvent) => void): Promise<void> => {
    const ch = channel<ShortcutEvent>(handler);
    await invoke<void>('plugin:global-shortcut|register', { shortcuts, handler: ch.id });
  },
  unregister: (shortcuts: string[]) => invoke<void>('plugin:global-shortcut|unregister', { shortcuts }),
  isRegistered: (shortcut: string) => invoke<boolean>('plugin:global-shortcut|is_registered', { shortcut }),
};

export const opener = {
  /** Opens the URL with the system's default handler (schemes mailto, tel, http, https). */
  openUrl: (url: string) => invoke<void>('plugin:opener|open_url', { url }),
};
