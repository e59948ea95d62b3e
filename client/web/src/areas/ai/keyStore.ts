// Provider keys kept out of web storage: the back end's key store by (task, source id), read once
// per page into memory. When the store is unavailable keys live in memory for this run only: the
// page's, and the back end's, which holds a key it could not store and answers it to every window.
//
//   await writeKey('llm', 's1', key);           // false: kept in memory only (keyNote gives the note)
//   const key = await readKey('llm', 's1');     // '' when none

import { providerKeyDelete, providerKeyGet, providerKeySet } from '../../generated/commands';
import type { TaskKey } from './catalogue';

export const KEY_STORE_UNAVAILABLE = '系统密钥服务不可用';
export const MEMORY_ONLY_NOTE = '系统密钥服务不可用：Key 只保存在本次运行的内存中，重启应用后需重新填写';

export type KeyStoreMode = 'store' | 'memory';

const slot = (task: TaskKey, id: string) => `${task}\u0000${id}`;

let mode: KeyStoreMode = 'store';
const known = new Map<string, string>(); // keys read or written this run ('' = none)
const pending = new Map<string, Promise<string>>();
const memoryOnly = new Set<string>();
const modeListeners = new Set<(m: KeyStoreMode) => void>();

function toMemoryMode(): void {
  if (mode === 'memory') return;
  mode = 'memory';
  for (const l of [...modeListeners]) l(mode);
}

export function keyStoreMode(): KeyStoreMode {
  return mode;
}

/** The note the model settings dialog shows while keys live in memory only, else ''. */
export function keyStoreNote(): string {
  return mode === 'memory' ? MEMORY_ONLY_NOTE : '';
}

/** The memory-only note for a source whose key could not be stored, else ''. */
export function keyNote(task: TaskKey, id: string): string {
  return memoryOnly.has(slot(task, id)) ? MEMORY_ONLY_NOTE : '';
}

export function onKeyStoreMode(listener: (m: KeyStoreMode) => void): () => void {
  modeListeners.add(listener);
  return () => modeListeners.delete(listener);
}

/** Puts a key in memory without touching the store (a key found in an old stored config). */
export function holdKey(task: TaskKey, id: string, key: string): void {
  known.set(slot(task, id), key);
}

/** The source's key ('' when none); the store is asked at most once per source and run. */
export function readKey(task: TaskKey, id: string): Promise<string> {
  const s = slot(task, id);
  const have = known.get(s);
  if (have !== undefined) return Promise.resolve(have);
  const running = pending.get(s);
  if (running) return running;
  const p = (async () => {
    let key = '';
    try {
      key = (await providerKeyGet({ task, id })) ?? '';
    } catch {
      toMemoryMode();
    }
    if (!known.has(s)) known.set(s, key);
    pending.delete(s);
    return known.get(s)!;
  })();
  pending.set(s, p);
  return p;
}

/** Keeps the key for this run and writes it to the store; false when it lives in memory only. */
export async function writeKey(task: TaskKey, id: string, key: string): Promise<boolean> {
  const s = slot(task, id);
  known.set(s, key);
  try {
    await providerKeySet({ task, id, key });
    memoryOnly.delete(s);
    return true;
  } catch {
    toMemoryMode();
  }
  memoryOnly.add(s);
  return false;
}

export async function deleteKey(task: TaskKey, id: string): Promise<void> {
  const s = slot(task, id);
  known.set(s, '');
  memoryOnly.delete(s);
  try {
    await providerKeyDelete({ task, id });
  } catch {
    toMemoryMode();
  }
}

/** Asks the store whether it answers (the settings dialog, on opening); a failure turns memory mode on. */
export async function probeKeyStore(): Promise<KeyStoreMode> {
  if (mode === 'store') {
    try {
      await providerKeyGet({ task: 'llm', id: '' });
    } catch {
      toMemoryMode();
    }
  }
  return mode;
}

/** Forgets everything (tests). */
export function resetKeyStore(): void {
  mode = 'store';
  known.clear();
  pending.clear();
  memoryOnly.clear();
  modeListeners.clear();
}
