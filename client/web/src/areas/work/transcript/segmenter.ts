// Cuts a 16 kHz microphone stream into utterances by energy: 8 loud frames (RMS ≥ 0.02) open one,
// 16 quiet frames close it; the quiet tail is dropped and utterances under 8 frames are lost.
//
//   const seg = createSegmenter();
//   const u = seg.push(frame, Date.now());      // null, or { samples, startedAtMs, endedAtMs }

export const FRAME = 512;
export const THRESHOLD = 0.02;
export const OPEN_FRAMES = 8;
export const CLOSE_FRAMES = 16;
export const MIN_FRAMES = 8;
export const PRE_BUFFER = 8;
export const LEAD_MS = 256;

export interface Utterance {
  samples: Float32Array[];
  startedAtMs: number;
  endedAtMs: number;
}

export function rms(frame: Float32Array): number {
  if (frame.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < frame.length; i++) sum += frame[i]! * frame[i]!;
  return Math.sqrt(sum / frame.length);
}

export function createSegmenter() {
  let preBuffer: Float32Array[] = [];
  let speechFrames = 0;
  let segment: Float32Array[] | null = null;
  let cutIndex: number | null = null;
  let silenceFrames = 0;
  let startedAtMs: number | null = null;

  const remember = (f: Float32Array) => {
    preBuffer.push(f);
    if (preBuffer.length > PRE_BUFFER) preBuffer = preBuffer.slice(-PRE_BUFFER);
  };

  return {
    push(frame: Float32Array, now: number): Utterance | null {
      const loud = rms(frame) >= THRESHOLD;
      if (!segment) {
        if (loud) {
          speechFrames++;
          remember(frame);
          if (speechFrames >= OPEN_FRAMES) {
            segment = [...preBuffer];
            cutIndex = segment.length;
            silenceFrames = 0;
            startedAtMs = now - LEAD_MS;
            speechFrames = 0;
          }
        } else {
          speechFrames = 0;
          remember(frame);
        }
        return null;
      }
      if (loud) {
        segment.push(frame);
        silenceFrames = 0;
        cutIndex = null;
        return null;
      }
      if (cutIndex === null) cutIndex = segment.length;
      segment.push(frame);
      silenceFrames++;
      if (silenceFrames < CLOSE_FRAMES) return null;
      const frames = segment.slice(0, cutIndex);
      const started = startedAtMs ?? now;
      segment = null;
      cutIndex = null;
      silenceFrames = 0;
      startedAtMs = null;
      return frames.length < MIN_FRAMES ? null : { samples: frames, startedAtMs: started, endedAtMs: now };
    },
  };
}

export function joinFrames(frames: Float32Array[]): Float32Array {
  const out = new Float32Array(frames.reduce((n, f) => n + f.length, 0));
  let at = 0;
  for (const f of frames) {
    out.set(f, at);
    at += f.length;
  }
  return out;
}
