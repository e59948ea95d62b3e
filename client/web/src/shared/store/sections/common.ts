// What every store section shares: typed action names, the patch helper, storage that never
// throws, and the dependencies the store is built with.

import type { StoreApi } from 'zustand/vanilla';
import type { Session } from '../../session';
import type { AppState, SectionKey } from '../createAppStore';
import { safeLocalStorage, type KeyValueStorage } from '../../storage';

export { safeLocalStorage, type KeyValueStorage };

type Fn = (...args: never[]) => unknown;
export type Typed<F extends Fn> = F & { readonly type: string };

/** Tags an action with its type ("auth/logout"). */
export function named<F extends Fn>(type: string, fn: F): Typed<F> {
  return Object.assign(fn, { type });
}

export function clamp01(n: number): number {
  return Math.min(1, Math.max(0, n));
}

export interface StoreDeps {
  storage?: KeyValueStorage;
  /** Finds the session to restore (default: the stored one with a fresh user). */
  restore?: () => Promise<Session | null>;
  /** Ends the stored session on logout. */
  clear?: () => void | Promise<void>;
}

/** What a section's actions are built from. */
export interface SectionContext {
  set: StoreApi<AppState>['setState'];
  get: StoreApi<AppState>['getState'];
  deps: Required<StoreDeps>;
  /** Merges the returned fields into one section. */
  patch<K extends SectionKey>(key: K, fn: (s: AppState[K]) => Partial<AppState[K]>): void;
}

/** An open record from the server: the fields the pages rely on, the rest kept as sent. */
export interface ServerRecord {
  [key: string]: unknown;
}

/** A message of a voice hall or channel that may carry spoken audio. */
export interface SpokenMessage {
  id: number;
  audio_url?: string | null;
  [key: string]: unknown;
}

/** What upsertById and setAudioUrl need of a message. */
type WithAudio = { id: number; audio_url?: string | null };

/** Inserts or replaces by id, keeping the old audio_url when the new message has none. */
export function upsertById<T extends WithAudio>(list: readonly T[], message: T): T[] {
  const at = list.findIndex((m) => m.id === message.id);
  if (at >= 0) {
    const old = list[at]!;
    const merged = message.audio_url ? message : { ...message, audio_url: old.audio_url };
    return list.map((m, i) => (i === at ? merged : m));
  }
  const before = list.findIndex((m) => m.id > message.id);
  return before < 0 ? [...list, message] : [...list.slice(0, before), message, ...list.slice(before)];
}

export function setAudioUrl<T extends WithAudio>(list: readonly T[], id: number, audioUrl: string): T[] {
  return list.some((m) => m.id === id)
    ? list.map((m) => (m.id === id ? { ...m, audio_url: audioUrl } : m))
    : (list as T[]);
}
