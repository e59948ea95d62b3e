// Recording the partner's microphone for an order: 1 s slices into the local queue, segments
// cut after 5 minutes on one chain of work (the next segment starts only after the previous one
// is finalized and its upload tried), 3 upload tries, and the flush that sends what is left.
//
//   const rec = startOrderRecording(stream, { channel, speaker: 'companion', orderId, onRecording, onError });
//   await rec.stop();
//   await flushRecordingQueue();

import { fetchWithTimeout } from '../../../shared/http';
import { apiUrl, getToken } from '../../../shared/session';
import { makeRequestId } from '../../market';
import {
  assemble,
  deleteRecording,
  finishRecording,
  listRecordings,
  recoverStale,
  saveChunk,
  saveMeta,
  type RecordingMeta,
} from './queue';

export const SLICE_MS = 1000;
export const SEGMENT_MS = 300_000;
export const UPLOAD_TRIES = 3;
export const QUEUE_MAX_AGE_MS = 1440 * 60 * 1000;
export const QUEUE_MAX_READY = 100;
export const MIN_BLOB_BYTES = 1000;
export const UPLOAD_FAILED = '录音存档上传失败，已保存在本地队列等待补传';
export const RECORDER_FAILED = '录音失败';

export interface RecordingOptions {
  channel: string;
  speaker: string;
  orderId?: number;
  trialSessionId?: number;
  onRecording?: (on: boolean) => void;
  onError?: (message: string) => void;
}

export interface RecordingHandle {
  elapsedMs(): number;
  stop(): Promise<void>;
}

/** A segment's id, from the secure source request ids use. */
export const segmentId = (c: Parameters<typeof makeRequestId>[0] = globalThis.crypto) => makeRequestId(c);

const EXTENSIONS: Record<string, string> = {
  webm: 'webm',
  ogg: 'ogg',
  mp4: 'mp4',
  'x-m4a': 'm4a',
  m4a: 'm4a',
  aac: 'aac',
  mpeg: 'mp3',
  wav: 'wav',
  'x-wav': 'wav',
  wave: 'wav',
};

/** "rec-{now}." and the extension of the blob's container ("webm" when the blob has no type). */
export function fileNameFor(blob: Blob, now = Date.now()): string {
  const subtype = /^[a-z]+\/([^;\s]+)/i.exec(blob.type.trim())?.[1]?.toLowerCase() ?? '';
  const ext = EXTENSIONS[subtype] ?? (subtype.replace(/[^a-z0-9]/g, '').slice(0, 8) || 'webm');
  return `rec-${now}.${ext}`;
}

interface UploadMeta {
  segmentId: string;
  channel: string;
  speaker: string;
  orderId?: number;
  trialSessionId?: number;
  recordedAt?: string;
  durationMs: number;
}

async function uploadOnce(blob: Blob, m: UploadMeta): Promise<boolean> {
  const form = new FormData();
  form.append('file', blob, fileNameFor(blob));
  form.append('channel', m.channel);
  form.append('speaker', m.speaker);
  form.append('segment_id', m.segmentId);
  if (m.orderId != null) form.append('order_id', String(m.orderId));
  if (m.trialSessionId != null) form.append('trial_session_id', String(m.trialSessionId));
  if (m.orderId != null && m.recordedAt) form.append('recorded_at', m.recordedAt);
  form.append('duration_ms', String(m.durationMs));
  const reply = await fetchWithTimeout(apiUrl('/api/v1/voice-audio/upload'), {
    method: 'POST',
    headers: { Authorization: `Bearer ${getToken() ?? ''}` },
    body: form,
  });
  return reply.ok;
}

export async function uploadWithRetries(blob: Blob, m: UploadMeta): Promise<boolean> {
  for (let i = 0; i < UPLOAD_TRIES; i++) {
    try {
      if (await uploadOnce(blob, m)) return true;
    } catch {
      /* counts as a failed try */
    }
  }
  return false;
}

function createRecorder(stream: MediaStream): MediaRecorder {
  try {
    return new MediaRecorder(stream, { mimeType: 'audio/webm' });
  } catch {
    return new MediaRecorder(stream);
  }
}

interface Segment {
  id: string;
  startedAt: number;
  recorder: MediaRecorder;
  blobs: Blob[];
  writes: Promise<void>[];
  metaSaved: Promise<void>;
  stopped: Promise<void>;
}

export function startOrderRecording(stream: MediaStream, opts: RecordingOptions): RecordingHandle {
  const began = Date.now();
  let stopped = false;
  let current: Segment | null = null;
  let chain: Promise<void> = Promise.resolve();
  void flushRecordingQueue();

  const startSegment = () => {
    const startedAt = Date.now();
    const id = segmentId();
    const recorder = createRecorder(stream);
    const seg: Segment = {
      id,
      startedAt,
      recorder,
      blobs: [],
      writes: [],
      metaSaved: saveMeta({
        id,
        channel: opts.channel,
        speaker: opts.speaker,
        ...(opts.orderId != null ? { orderId: opts.orderId } : {}),
        ...(opts.trialSessionId != null ? { trialSessionId: opts.trialSessionId } : {}),
        startedAt,
        recordedAt: new Date(startedAt).toISOString(),
        durationMs: 0,
      }).catch(() => {}),
      stopped: new Promise<void>((resolve) => recorder.addEventListener('stop', () => resolve(), { once: true })),
    };
    recorder.addEventListener('dataavailable', (e: BlobEvent) => {
      if (!e.data || e.data.size === 0) return;
      const sequence = seg.blobs.length;
      seg.blobs.push(e.data);
      seg.writes.push(seg.metaSaved.then(() => saveChunk({ recordingId: id, sequence, blob: e.data })).catch(() => {}));
      if (!stopped && current === seg && Date.now() - seg.startedAt >= SEGMENT_MS) rotate();
    });
    recorder.addEventListener('error', () => opts.onError?.(RECORDER_FAILED));
    current = seg;
    recorder.start(SLICE_MS);
  };

  const finalize = async (seg: Segment) => {
    if (seg.recorder.state !== 'inactive') {
      seg.recorder.stop();
      await seg.stopped;
    }
    await Promise.all(seg.writes);
    const durationMs = Math.max(1, Date.now() - seg.startedAt);
    await seg.metaSaved;
    await finishRecording(seg.id, durationMs).catch(() => {});
    if (seg.blobs.length === 0) return;
    const blob = new Blob(seg.blobs, { type: seg.recorder.mimeType || seg.blobs[0]!.type || 'audio/webm' });
    if (blob.size < MIN_BLOB_BYTES) {
      await deleteRecording(seg.id).catch(() => {});
      return;
    }
    const ok = await uploadWithRetries(blob, {
      segmentId: seg.id,
      channel: opts.channel,
      speaker: opts.speaker,
      orderId: opts.orderId,
      trialSessionId: opts.trialSessionId,
      recordedAt: new Date(seg.startedAt).toISOString(),
      durationMs,
    });
    if (ok) await deleteRecording(seg.id).catch(() => {});
    else opts.onError?.(UPLOAD_FAILED);
  };

  const rotate = () => {
    const seg = current;
    current = null;
    if (!seg) return;
    chain = chain.then(async () => {
      await finalize(seg);
      if (!stopped) startSegment();
    });
  };

  startSegment();
  opts.onRecording?.(true);

  let stopping: Promise<void> | null = null;
  return {
    elapsedMs: () => Date.now() - began,
    stop() {
      if (stopping) return stopping;
      stopped = true;
      opts.onRecording?.(false);
      const seg = current;
      current = null;
      if (seg) chain = chain.then(() => finalize(seg));
      stopping = chain.catch(() => {});
      return stopping;
    },
  };
}

// ---------------------------------------------------------------- flush

let flushing: Promise<void> | null = null;

const recordedAtOf = (m: RecordingMeta): string | undefined => {
  if (m.recordedAt && !Number.isNaN(Date.parse(m.recordedAt))) return m.recordedAt;
  if (Number.isFinite(m.startedAt)) {
    try {
      return new Date(m.startedAt).toISOString();
    } catch {
      return undefined;
    }
  }
  return undefined;
};

async function flushOnce(): Promise<void> {
  await recoverStale();
  const all = await listRecordings();
  const now = Date.now();
  const age = (m: RecordingMeta) => now - Math.max(m.updatedAt, m.startedAt);
  const ready = all.filter((m) => m.state === 'ready');
  const gone = new Set<string>();
  for (const m of ready) if (age(m) > QUEUE_MAX_AGE_MS) gone.add(m.id);
  const kept = ready.filter((m) => !gone.has(m.id)).sort((a, b) => b.updatedAt - a.updatedAt);
  for (const m of kept.slice(QUEUE_MAX_READY)) gone.add(m.id);
  for (const id of gone) await deleteRecording(id).catch(() => {});
  for (const m of ready) {
    if (gone.has(m.id) || age(m) > QUEUE_MAX_AGE_MS) continue;
    const recordedAt = recordedAtOf(m);
    if (m.orderId != null && !recordedAt) continue;
    const blob = await assemble(m.id);
    if (blob.size < MIN_BLOB_BYTES) {
      await deleteRecording(m.id);
      continue;
    }
    const ok = await uploadWithRetries(blob, {
      segmentId: m.id,
      channel: m.channel,
      speaker: m.speaker,
      orderId: m.orderId,
      trialSessionId: m.trialSessionId,
      recordedAt,
      durationMs: m.durationMs,
    });
    if (ok) await deleteRecording(m.id);
  }
}

/** Sends what the queue holds; never fails; a call during a flush joins it. */
export function flushRecordingQueue(): Promise<void> {
  if (flushing) return flushing;
  flushing = flushOnce()
    .catch(() => {})
    .finally(() => {
      flushing = null;
    });
  return flushing;
}
