// The local queue of recorded segments: IndexedDB "velq_voice_audio_queue" with the stores
// "recordings" (segment metadata by id) and "chunks" (audio pieces by [recordingId, sequence]).
// Every operation opens the database, runs one transaction and closes it.

export const DB_NAME = 'velq_voice_audio_queue';
const DB_VERSION = 1;
const RECORDINGS = 'recordings';
const CHUNKS = 'chunks';
const MAX_SEQUENCE = Number.MAX_SAFE_INTEGER;

export interface RecordingMeta {
  id: string;
  channel: string;
  speaker: string;
  orderId?: number;
  trialSessionId?: number;
  startedAt: number;
  recordedAt: string;
  durationMs: number;
  updatedAt: number;
  state: 'active' | 'ready';
}

export interface RecordingChunk {
  recordingId: string;
  sequence: number;
  blob: Blob;
}

function request<T>(r: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(new Error('IndexedDB request failed'));
  });
}

function open(): Promise<IDBDatabase> {
  const idb = globalThis.indexedDB;
  if (!idb) return Promise.reject(new Error('IndexedDB unavailable'));
  return new Promise((resolve, reject) => {
    const r = idb.open(DB_NAME, DB_VERSION);
    r.onupgradeneeded = () => {
      const db = r.result;
      if (!db.objectStoreNames.contains(RECORDINGS)) db.createObjectStore(RECORDINGS, { keyPath: 'id' });
      if (!db.objectStoreNames.contains(CHUNKS)) db.createObjectStore(CHUNKS, { keyPath: ['recordingId', 'sequence'] });
    };
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(new Error('open recording queue failed'));
  });
}

/** Runs `work` in one transaction over the stores; resolves with its value when the transaction completes. */
async function tx<T>(
  stores: string[],
  mode: IDBTransactionMode,
  failure: string,
  work: (t: IDBTransaction) => Promise<T> | T,
): Promise<T> {
  const db = await open();
  try {
    const t = db.transaction(stores, mode);
    const done = new Promise<void>((resolve, reject) => {
      t.oncomplete = () => resolve();
      t.onerror = () => reject(new Error(failure));
      t.onabort = () => reject(new Error(failure));
    });
    const value = await work(t);
    await done;
    return value;
  } finally {
    db.close();
  }
}

export function saveMeta(meta: Omit<RecordingMeta, 'updatedAt' | 'state'>): Promise<void> {
  return tx([RECORDINGS], 'readwrite', 'save recording meta failed', (t) => {
    t.objectStore(RECORDINGS).put({ ...meta, updatedAt: Date.now(), state: 'active' });
  });
}

export function saveChunk(chunk: RecordingChunk): Promise<void> {
  return tx([RECORDINGS, CHUNKS], 'readwrite', 'save recording chunk failed', async (t) => {
    t.objectStore(CHUNKS).put(chunk);
    const store = t.objectStore(RECORDINGS);
    const meta = (await request(store.get(chunk.recordingId))) as RecordingMeta | undefined;
    if (meta) store.put({ ...meta, updatedAt: Date.now() });
  });
}

export function finishRecording(id: string, durationMs: number): Promise<void> {
  return tx([RECORDINGS], 'readwrite', 'finish recording failed', async (t) => {
    const store = t.objectStore(RECORDINGS);
    const meta = (await request(store.get(id))) as RecordingMeta | undefined;
    if (meta) store.put({ ...meta, state: 'ready', durationMs, updatedAt: Date.now() });
  });
}

export function listRecordings(): Promise<RecordingMeta[]> {
  return tx(
    [RECORDINGS],
    'readonly',
    'IndexedDB request failed',
    (t) => request(t.objectStore(RECORDINGS).getAll()) as Promise<RecordingMeta[]>,
  );
}

export function assemble(id: string): Promise<Blob> {
  return tx([CHUNKS], 'readonly', 'IndexedDB request failed', async (t) => {
    const range = IDBKeyRange.bound([id, 0], [id, MAX_SEQUENCE]);
    const chunks = (await request(t.objectStore(CHUNKS).getAll(range))) as RecordingChunk[];
    chunks.sort((a, b) => a.sequence - b.sequence);
    // The chunks keep the recorder's type (WebKit records MP4, not WebM).
    return new Blob(
      chunks.map((c) => c.blob),
      { type: chunks[0]?.blob.type || 'audio/webm' },
    );
  });
}

export function deleteRecording(id: string): Promise<void> {
  return tx([RECORDINGS, CHUNKS], 'readwrite', 'delete recording failed', async (t) => {
    t.objectStore(RECORDINGS).delete(id);
    const chunks = t.objectStore(CHUNKS);
    const keys = await request(chunks.getAllKeys(IDBKeyRange.bound([id, 0], [id, MAX_SEQUENCE])));
    for (const k of keys) chunks.delete(k);
  });
}

export const STALE_MS = 120_000;

/** Active segments without a write for 2 minutes become ready, their duration up to the last write. */
export function recoverStale(now = Date.now()): Promise<void> {
  return tx([RECORDINGS], 'readwrite', 'recover recording failed', async (t) => {
    const store = t.objectStore(RECORDINGS);
    const all = (await request(store.getAll())) as RecordingMeta[];
    for (const m of all)
      if (m.state === 'active' && now - m.updatedAt > STALE_MS)
        store.put({ ...m, state: 'ready', durationMs: Math.max(m.durationMs, m.updatedAt - m.startedAt) });
  });
}
