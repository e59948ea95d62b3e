// The user's model sources per task and the road decision. The non-secret configuration is kept
// in local storage under "velq_ai_models_v1" (every `key` empty); keys go to the key store.
//
//   const s = addSource('llm', { id: 's1', providerId: 'deepseek', key, base: '', model: 'deepseek-chat', name: '' });
//   const route = resolve('llm');   // { mode: 'platform' } or { mode: 'byok', task, provider, api, source }

import {
  type Dialect,
  type Provider,
  type TaskKey,
  TASK_KEYS,
  capabilityOf,
  dialectOf,
  providerById,
} from './catalogue';
import { deleteKey, holdKey, readKey, writeKey } from './keyStore';

export const CONFIG_KEY = 'velq_ai_models_v1';

export interface ModelSource {
  id: string;
  providerId: string;
  key: string;
  base: string;
  model: string;
  voice?: string;
  name: string;
}

export interface ModelSourceConfig {
  sources: Record<TaskKey, ModelSource[]>;
  active: Record<TaskKey, string | null>;
}

export type ModelRoute =
  { mode: 'platform' } | { mode: 'byok'; task: TaskKey; provider: Provider; api: Dialect; source: ModelSource };

export const INCOMPLETE_SOURCE = '来源配置不完整';

type Listener = (c: ModelSourceConfig) => void;

let cache: ModelSourceConfig | null = null;
let storageHooked = false;
const listeners: Listener[] = [];
/** Keys of a stored config not yet moved to the key store: kept in storage until they are. */
const unmoved = new Map<string, string>();
const slot = (task: TaskKey, id: string) => `${task}\u0000${id}`;

function empty(): ModelSourceConfig {
  return {
    sources: { llm: [], vlm: [], tts: [], stt: [] },
    active: { llm: null, vlm: null, tts: null, stt: null },
  };
}

function copy(c: ModelSourceConfig): ModelSourceConfig {
  const out = empty();
  for (const t of TASK_KEYS) {
    out.sources[t] = c.sources[t].map((s) => ({ ...s }));
    out.active[t] = c.active[t];
  }
  return out;
}

function trimmed(v: unknown): string {
  return typeof v === 'string' ? v.trim() : '';
}

function defaultName(p: Provider, model: string): string {
  return `${p.name} · ${model}`;
}

/** A stored or new source in its kept form, or null when it does not qualify for the task. */
function cleanSource(task: TaskKey, raw: unknown): ModelSource | null {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const o = raw as Record<string, unknown>;
  const providerId = trimmed(o['providerId']);
  const provider = providerById(providerId);
  if (!provider || dialectOf(provider, task) === undefined) return null;
  const base = trimmed(o['base']) || provider.base;
  const model = trimmed(o['model']);
  const id = trimmed(o['id']);
  if (!base || !model || !id) return null;
  const s: ModelSource = {
    id,
    providerId,
    key: typeof o['key'] === 'string' ? o['key'] : '',
    base: trimmed(o['base']),
    model,
    name: trimmed(o['name']) || defaultName(provider, model),
  };
  const voice = trimmed(o['voice']);
  if (voice) s.voice = voice;
  return s;
}

function readStorage(): unknown {
  try {
    const text = localStorage.getItem(CONFIG_KEY);
    return text === null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

function parse(raw: unknown): ModelSourceConfig {
  const c = empty();
  const o = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const sources = o['sources'] && typeof o['sources'] === 'object' ? (o['sources'] as Record<string, unknown>) : {};
  const active = o['active'] && typeof o['active'] === 'object' ? (o['active'] as Record<string, unknown>) : {};
  for (const t of TASK_KEYS) {
    const list = Array.isArray(sources[t]) ? (sources[t] as unknown[]) : [];
    for (const entry of list) {
      const s = cleanSource(t, entry);
      if (s && !c.sources[t].some((x) => x.id === s.id)) c.sources[t].push(s);
    }
    const a = active[t];
    c.active[t] = typeof a === 'string' && c.sources[t].some((s) => s.id === a) ? a : null;
  }
  return c;
}

function persist(c: ModelSourceConfig): void {
  const stored = copy(c);
  for (const t of TASK_KEYS) for (const s of stored.sources[t]) s.key = unmoved.get(slot(t, s.id)) ?? '';
  try {
    localStorage.setItem(CONFIG_KEY, JSON.stringify(stored));
  } catch {
    // storage full or unavailable: the change still holds in memory
  }
}

function notify(): void {
  const c = cache!;
  for (const l of [...listeners]) l(copy(c));
}

/** Moves keys found in the stored config to the key store; each leaves storage only once stored. */
function migrate(c: ModelSourceConfig): void {
  for (const t of TASK_KEYS) {
    for (const s of c.sources[t]) {
      if (!s.key) continue;
      const key = s.key;
      const k = slot(t, s.id);
      s.key = '';
      holdKey(t, s.id, key);
      if (unmoved.get(k) === key) continue;
      unmoved.set(k, key);
      void writeKey(t, s.id, key).then((stored) => {
        if (!stored || unmoved.get(k) !== key) return;
        unmoved.delete(k);
        if (cache) persist(cache);
      });
    }
  }
}

function load(): ModelSourceConfig {
  if (cache) return cache;
  cache = parse(readStorage());
  migrate(cache);
  if (!storageHooked && typeof window !== 'undefined') {
    storageHooked = true;
    window.addEventListener('storage', (e) => {
      if (e.key !== CONFIG_KEY) return;
      cache = null;
      load();
      notify();
    });
  }
  return cache;
}

function change(next: ModelSourceConfig): void {
  cache = next;
  persist(next);
  notify();
}

export function getConfig(): ModelSourceConfig {
  return copy(load());
}

export function subscribe(listener: Listener): () => void {
  listeners.push(listener);
  return () => {
    const i = listeners.indexOf(listener);
    if (i >= 0) listeners.splice(i, 1);
  };
}

/**
 * Appends the source and makes it active. The key goes to the key store after this returns
 * (`keyNote` tells when it could only be kept in memory); the returned source carries it.
 */
export function addSource(task: TaskKey, source: ModelSource): ModelSource {
  const s = cleanSource(task, source);
  if (!s) throw new Error(INCOMPLETE_SOURCE);
  const next = copy(load());
  const key = s.key;
  s.key = '';
  next.sources[task] = next.sources[task].filter((x) => x.id !== s.id);
  next.sources[task].push(s);
  next.active[task] = s.id;
  unmoved.delete(slot(task, s.id));
  holdKey(task, s.id, key);
  change(next);
  if (key) void writeKey(task, s.id, key);
  else void deleteKey(task, s.id);
  return { ...s, key };
}

export function removeSource(task: TaskKey, id: string): void {
  const next = copy(load());
  const before = next.sources[task].length;
  next.sources[task] = next.sources[task].filter((s) => s.id !== id);
  if (next.sources[task].length === before) return;
  if (next.active[task] === id) next.active[task] = null;
  unmoved.delete(slot(task, id));
  change(next);
  void deleteKey(task, id);
}

export function setActive(task: TaskKey, id: string | null): void {
  const c = load();
  if (id !== null && !c.sources[task].some((s) => s.id === id)) return;
  const next = copy(c);
  next.active[task] = id;
  change(next);
}

/** The road for a task; a byok route's source carries no key (see `withKey`). */
export function resolve(task: TaskKey): ModelRoute {
  const c = load();
  const id = c.active[task];
  const source = id === null ? undefined : c.sources[task].find((s) => s.id === id);
  const provider = source ? providerById(source.providerId) : undefined;
  const api = provider ? provider.api[capabilityOf(task)] : undefined;
  if (!source || !provider || !api) return { mode: 'platform' };
  return { mode: 'byok', task, provider, api, source: { ...source } };
}

/** The route with its source's key filled in from the key store. */
export async function withKey<R extends ModelRoute>(route: R): Promise<R> {
  if (route.mode !== 'byok' || route.source.key) return route;
  const key = await readKey(route.task, route.source.id);
  return { ...route, source: { ...route.source, key } };
}

/** Drops the cache and every listener (tests). */
export function resetConfig(): void {
  cache = null;
  listeners.length = 0;
  unmoved.clear();
}
