// Shortcut texts in the shell's accelerator form: modifiers "CommandOrControl", "Alt", "Shift"
// and a key joined with "+".
//
//   captureHotkey(keydownEvent)                 // "CommandOrControl+Shift+K", or null
//   formatHotkey('CommandOrControl+Alt+P')      // "Ctrl+Alt+P"

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const MODIFIER_KEYS = new Set(['Control', 'Meta', 'Alt', 'Shift', 'OS', 'AltGraph', 'Hyper', 'Super']);
// Keys that never make a shortcut (Escape backs out of the capture, Tab moves focus, IME and dead
// keys carry no key name).
const REFUSED_KEYS = new Set(['Escape', 'Esc', 'Tab', 'CapsLock', 'NumLock', 'Dead', 'Process', 'Unidentified']);

export function captureHotkey(e: KeyLike): string | null {
  const parts: string[] = [];
  if (e.ctrlKey || e.metaKey) parts.push('CommandOrControl');
  if (e.altKey) parts.push('Alt');
  if (e.shiftKey) parts.push('Shift');
  const key = e.key;
  if (!key || MODIFIER_KEYS.has(key) || REFUSED_KEYS.has(key)) return null;
  if (key === ' ' || key === 'Spacebar') parts.push('Space');
  else if ([...key].length === 1) parts.push(key.toUpperCase());
  else parts.push(key);
  return parts.join('+');
}

export function formatHotkey(shortcut: string | null | undefined): string {
  if (!shortcut) return '未设置';
  return shortcut
    .split('+')
    .map((p) => (p === 'CommandOrControl' || p === 'CmdOrCtrl' ? 'Ctrl' : p === 'Meta' ? 'Win' : p))
    .join('+');
}
