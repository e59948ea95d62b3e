// The text record of what the partner says: capture at 16 kHz, utterances recognised and posted
// to the service, records that cannot be posted kept in local storage
// ("velq_voice_transcript_queue", no cap) and sent at every monitor start and stop.
//
//   const m = await startExternalTranscriptMonitor({ stream, orderId: 7, channel, onError });
//   m.stop();

import { checkAsrModel } from '../../../shared/models';
import { fetchWithTimeout } from '../../../shared/http';
import { apiUrl, getToken } from '../../../shared/session';
import { recognize } from '../../ai';
import { encodeWav } from '../../dialogue';
import { createSegmenter, FRAME, joinFrames, type Utterance } from './segmenter';

export const QUEUE_KEY = 'velq_voice_transcript_queue';

export interface TranscriptRecord {
  order_id: number | null;
  channel: string;
  speaker: string;
  text: string;
  started_at_ms: number;
  ended_at_ms: number;
}

const identity = (r: TranscriptRecord) =>
  [r.order_id, r.channel, r.speaker, r.started_at_ms, r.ended_at_ms, r.text].map(String).join('|');

export function readQueue(): TranscriptRecord[] {
  try {
    const v: unknown = JSON.parse(localStorage.getItem(QUEUE_KEY) ?? '[]');
    return Array.isArray(v) ? (v as TranscriptRecord[]) : [];
  } catch {
    return [];
  }
}

function writeQueue(list: TranscriptRecord[]): void {
  try {
    localStorage.setItem(QUEUE_KEY, JSON.stringify(list));
  } catch {
    /* storage errors are ignored */
  }
}

export function enqueueTranscript(r: TranscriptRecord): void {
  writeQueue([...readQueue(), r]);
}

export async function postTranscript(r: TranscriptRecord): Promise<boolean> {
  const token = getToken();
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers['Authorization'] = `Bearer ${token}`;
  const reply = await fetchWithTimeout(apiUrl('/api/v1/partner/voice-transcript'), {
    method: 'POST',
    headers,
    body: JSON.stringify(r),
  });
  return reply.ok;
}

export async function flushTranscriptQueue(): Promise<{ ok: number; failed: number }> {
  const list = readQueue();
  if (list.length === 0) return { ok: 0, failed: 0 };
  let ok = 0;
  let failed = 0;
  const sent = new Set<string>();
  for (const r of list) {
    let good = false;
    try {
      good = await postTranscript(r);
    } catch {
      good = false;
    }
    if (good) {
      ok++;
      sent.add(identity(r));
    } else failed++;
  }
  writeQueue(readQueue().filter((r) => !sent.has(identity(r))));
  return { ok, failed };
}

/** Recognises one utterance and posts (or queues) its record. */
export async function handleUtterance(
  u: Utterance,
  ctx: { orderId: number | null; channel: string; speaker: string; onModelMissing?: () => void },
): Promise<void> {
  let text: string;
  try {
    text = (await recognize(encodeWav(joinFrames(u.samples)))).trim();
  } catch {
    console.warn('[voice-monitor] asr segment failed', { speaker: ctx.speaker });
    const m = await checkAsrModel();
    if (!m.ready && !m.error) ctx.onModelMissing?.();
    return;
  }
  if (!text) return;
  const record: TranscriptRecord = {
    order_id: ctx.orderId,
    channel: ctx.channel,
    speaker: ctx.speaker,
    text,
    started_at_ms: Math.round(u.startedAtMs),
    ended_at_ms: Math.round(u.endedAtMs),
  };
  let posted = false;
  try {
    posted = await postTranscript(record);
  } catch {
    posted = false;
  }
  if (!posted) enqueueTranscript(record);
}

interface Chain {
  close(): void;
}

/** Audio context at 16 kHz → script processor of 512 → gain 0 → output; each frame to the segmenter. */
function startChain(stream: MediaStream, onUtterance: (u: Utterance) => void): Chain {
  const ctx = new AudioContext({ sampleRate: 16_000 });
  const source = ctx.createMediaStreamSource(stream);
  const proc = ctx.createScriptProcessor(FRAME, 1, 1);
  const gain = ctx.createGain();
  gain.gain.value = 0;
  const seg = createSegmenter();
  proc.onaudioprocess = (e) => {
    const u = seg.push(new Float32Array(e.inputBuffer.getChannelData(0)), Date.now());
    if (u) onUtterance(u);
  };
  source.connect(proc);
  proc.connect(gain);
  gain.connect(ctx.destination);
  return {
    close() {
      try {
        proc.onaudioprocess = null;
        source.disconnect();
        proc.disconnect();
        gain.disconnect();
        void ctx.close().catch(() => {});
      } catch {
        /* closing errors are ignored */
      }
    },
  };
}

export interface MonitorHandle {
  stop(): void;
}

export function startTranscriptMonitor(opts: {
  localStream?: MediaStream | null;
  orderId: number | null;
  channel: string;
  onStatus?: (s: 'error' | 'model-missing') => void;
}): MonitorHandle {
  void flushTranscriptQueue().then((r) => {
    if (r.failed > 0) console.warn('[voice-monitor] flush retry failed', r.failed);
  });
  const chains: Chain[] = [];
  if (opts.localStream) {
    try {
      chains.push(
        startChain(
          opts.localStream,
          (u) =>
            void handleUtterance(u, {
              orderId: opts.orderId,
              channel: opts.channel,
              speaker: 'companion',
              onModelMissing: () => opts.onStatus?.('model-missing'),
            }),
        ),
      );
    } catch {
      opts.onStatus?.('error');
    }
  }
  return {
    stop() {
      for (const c of chains) c.close();
      void flushTranscriptQueue().catch(() => {});
    },
  };
}

export const MIC_REFUSED = '无法访问麦克风，请在系统设置中允许麦克风权限';
export const RECORD_PAUSED = '语音记录异常，已暂停记录';

export async function startExternalTranscriptMonitor(opts: {
  stream?: MediaStream | null;
  orderId: number | null;
  channel: string;
  onError?: (m: string) => void;
}): Promise<MonitorHandle> {
  let stream = opts.stream ?? null;
  const own = !stream;
  if (!stream) {
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    } catch {
      throw new Error(MIC_REFUSED);
    }
  }
  void flushTranscriptQueue().catch(() => {});
  let chain: Chain | null = null;
  try {
    chain = startChain(
      stream,
      (u) => void handleUtterance(u, { orderId: opts.orderId, channel: opts.channel, speaker: 'external' }),
    );
  } catch {
    opts.onError?.(RECORD_PAUSED);
  }
  const s = stream;
  return {
    stop() {
      chain?.close();
      if (own) for (const t of s.getTracks()) t.stop();
      void flushTranscriptQueue().catch(() => {});
    },
  };
}
