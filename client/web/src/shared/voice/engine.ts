// The live voice audio engine shared by voice halls, voice channels and calls: one format (mono,
// 16 kHz, PCM16 LE on the wire, floats in the page), network framing of microphone blocks, the
// two PCM conversions, the level measure, the jitter rule, the slot mixer and the WAV encoder.
//
//   const mixer = createSlotMixer({ maxSlots: 8, onSpeaking: (slot, on) => …, getVolume: appVolume });
//   mixer.resume();
//   socket.onBinary = (frame) => mixer.pushFrame(frame);   // byte 0 = slot, then PCM16 LE
//   mixer.dispose();

export const SAMPLE_RATE = 16000;
/** Samples of one microphone block (32 ms at 16 kHz). */
export const BLOCK_SAMPLES = 512;
/** Every duration counted in blocks takes a block as exactly this long. */
export const BLOCK_MS = 32;
/** Samples of one network frame (100 ms). */
export const FRAME_SAMPLES = 1600;
export const FRAME_BYTES = FRAME_SAMPLES * 2;
export const JITTER_LEAD_S = 0.15;
export const JITTER_CAP_S = 0.6;
export const SPEAKING_HOLD_MS = 500;

/** Floats → PCM16 LE bytes: clamped, negatives × 32768, others × 32767, fraction dropped. */
export function floatToPcm16(samples: Float32Array): ArrayBuffer {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    const s = Math.max(-1, Math.min(1, samples[i]!));
    out[i] = s < 0 ? s * 32768 : s * 32767; // Int16Array truncates toward zero
  }
  return out.buffer;
}

/** PCM16 LE → floats: `count` samples from `offset` of the view, each / 32768. */
export function pcm16ToFloat(view: DataView, offset: number, count: number): Float32Array {
  const out = new Float32Array(count);
  for (let i = 0; i < count; i++) out[i] = view.getInt16(offset + i * 2, true) / 32768;
  return out;
}

/** A block at `rate` linearly resampled to 16 kHz (the same block when already at 16 kHz). */
export function toNetworkRate(block: Float32Array, rate: number): Float32Array {
  if (!rate || rate === SAMPLE_RATE || block.length === 0) return block;
  const n = Math.max(1, Math.round((block.length * SAMPLE_RATE) / rate));
  const out = new Float32Array(n);
  const step = rate / SAMPLE_RATE;
  for (let i = 0; i < n; i++) {
    const x = i * step;
    const k = Math.floor(x);
    const a = block[Math.min(k, block.length - 1)]!;
    const b = block[Math.min(k + 1, block.length - 1)]!;
    out[i] = a + (b - a) * (x - k);
  }
  return out;
}

/** Root mean square of a block (0 for an empty one). */
export function rms(block: Float32Array): number {
  if (block.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < block.length; i++) sum += block[i]! * block[i]!;
  return Math.sqrt(sum / block.length);
}

/** The start time of a frame on the context clock, or "drop" past the 600 ms cap. */
export function jitterStart(now: number, next: number | undefined): number | 'drop' {
  const candidate = now + JITTER_LEAD_S;
  const start = next !== undefined && next > candidate ? next : candidate;
  return start - now > JITTER_CAP_S ? 'drop' : start;
}

/** Cuts float blocks into 1600-sample frames, keeping the remainder for the next push. */
export class FrameChunker {
  private pending: Float32Array[] = [];
  private count = 0;

  push(block: Float32Array): Float32Array[] {
    this.pending.push(block);
    this.count += block.length;
    const frames: Float32Array[] = [];
    while (this.count >= FRAME_SAMPLES) {
      const frame = new Float32Array(FRAME_SAMPLES);
      let filled = 0;
      while (filled < FRAME_SAMPLES) {
        const head = this.pending[0]!;
        const take = Math.min(head.length, FRAME_SAMPLES - filled);
        frame.set(head.subarray(0, take), filled);
        filled += take;
        if (take === head.length) this.pending.shift();
        else this.pending[0] = head.subarray(take);
      }
      this.count -= FRAME_SAMPLES;
      frames.push(frame);
    }
    return frames;
  }

  reset(): void {
    this.pending = [];
    this.count = 0;
  }
}

/** A complete RIFF/WAVE file (mono PCM16) of the blocks, samples × 32767 rounded. */
export function encodeWav(blocks: readonly Float32Array[], sampleRate: number): ArrayBuffer {
  const total = blocks.reduce((n, b) => n + b.length, 0);
  const dataBytes = total * 2;
  const buf = new ArrayBuffer(44 + dataBytes);
  const v = new DataView(buf);
  const text = (at: number, s: string) => {
    for (let i = 0; i < s.length; i++) v.setUint8(at + i, s.charCodeAt(i));
  };
  text(0, 'RIFF');
  v.setUint32(4, 36 + dataBytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  v.setUint32(16, 16, true);
  v.setUint16(20, 1, true);
  v.setUint16(22, 1, true);
  v.setUint32(24, sampleRate, true);
  v.setUint32(28, sampleRate * 2, true);
  v.setUint16(32, 2, true);
  v.setUint16(34, 16, true);
  text(36, 'data');
  v.setUint32(40, dataBytes, true);
  let at = 44;
  for (const b of blocks)
    for (let i = 0; i < b.length; i++) {
      const s = Math.max(-1, Math.min(1, b[i]!));
      v.setInt16(at, Math.round(s * 32767), true);
      at += 2;
    }
  return buf;
}

// ---------------------------------------------------------------- slot mixer

/** The parts of an AudioContext the mixer uses (a fake in tests). */
export interface MixerContext {
  readonly state: string;
  readonly currentTime: number;
  readonly destination: unknown;
  createBuffer(
    channels: number,
    length: number,
    rate: number,
  ): { duration: number; copyToChannel(data: Float32Array, channel: number): void };
  createBufferSource(): { buffer: unknown; connect(node: unknown): unknown; start(when: number): void };
  createGain(): { gain: { value: number }; connect(node: unknown): unknown };
  createDynamicsCompressor?(): {
    threshold: { value: number };
    ratio: { value: number };
    knee: { value: number };
    attack: { value: number };
    release: { value: number };
    connect(node: unknown): unknown;
  };
  resume(): Promise<unknown>;
  close(): Promise<unknown>;
}

export interface MixerTimers {
  set(fn: () => void, ms: number): unknown;
  clear(id: unknown): void;
}

export interface SlotMixerOptions {
  maxSlots: number;
  onSpeaking?(slot: number, speaking: boolean): void;
  onBlocked?(blocked: boolean): void;
  getVolume?(): number;
  /** Creates the 16 kHz context; default: the page's AudioContext. */
  createContext?: () => MixerContext;
  timers?: MixerTimers;
}

export interface SlotMixer {
  pushFrame(frame: ArrayBuffer): boolean;
  resume(): void;
  dispose(): void;
  readonly blocked: boolean;
}

const pageTimers: MixerTimers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
};

function pageContext(): MixerContext {
  const Ctor = (globalThis as { AudioContext?: new (o: { sampleRate: number }) => unknown }).AudioContext;
  if (!Ctor) throw new Error('no AudioContext');
  return new Ctor({ sampleRate: SAMPLE_RATE }) as MixerContext;
}

export function createSlotMixer(opts: SlotMixerOptions): SlotMixer {
  const createContext = opts.createContext ?? pageContext;
  const timers = opts.timers ?? pageTimers;
  let ctx: MixerContext | null = null;
  let compressor: unknown = null;
  const next = new Map<number, number>();
  const speaking = new Map<number, unknown>();
  let blocked = false;
  let disposed = false;

  function setBlocked(b: boolean): void {
    if (blocked === b) return;
    blocked = b;
    opts.onBlocked?.(b);
  }

  function context(): MixerContext | null {
    if (ctx && ctx.state !== 'closed') return ctx;
    ctx = null;
    compressor = null;
    try {
      ctx = createContext();
    } catch {
      return null;
    }
    return ctx;
  }

  function output(c: MixerContext): unknown {
    if (compressor) return compressor;
    if (!c.createDynamicsCompressor) return c.destination;
    const k = c.createDynamicsCompressor();
    k.threshold.value = -12;
    k.ratio.value = 4;
    k.knee.value = 6;
    k.attack.value = 0.003;
    k.release.value = 0.25;
    k.connect(c.destination);
    compressor = k;
    return k;
  }

  function markSpeaking(slot: number): void {
    const t = speaking.get(slot);
    if (t === undefined) opts.onSpeaking?.(slot, true);
    else timers.clear(t);
    speaking.set(
      slot,
      timers.set(() => {
        speaking.delete(slot);
        opts.onSpeaking?.(slot, false);
      }, SPEAKING_HOLD_MS),
    );
  }

  return {
    get blocked() {
      return blocked;
    },
    pushFrame(frame) {
      if (disposed) return false;
      if (frame.byteLength < 3 || frame.byteLength % 2 === 0) return false;
      const view = new DataView(frame);
      const slot = view.getUint8(0);
      if (slot < 1 || slot > opts.maxSlots) return false;
      const samples = pcm16ToFloat(view, 1, (frame.byteLength - 1) / 2);
      const c = context();
      if (!c) return false;
      if (c.state !== 'running') {
        setBlocked(true);
        return false;
      }
      setBlocked(false);
      const buffer = c.createBuffer(1, samples.length, SAMPLE_RATE);
      buffer.copyToChannel(samples, 0);
      const now = c.currentTime;
      const start = jitterStart(now, next.get(slot));
      if (start === 'drop') {
        next.set(slot, now + JITTER_LEAD_S);
      } else {
        const source = c.createBufferSource();
        source.buffer = buffer;
        const gain = c.createGain();
        gain.gain.value = opts.getVolume ? opts.getVolume() : 1;
        source.connect(gain);
        gain.connect(output(c));
        source.start(start);
        next.set(slot, start + buffer.duration);
      }
      markSpeaking(slot);
      return true;
    },
    resume() {
      if (disposed) return;
      const c = context();
      if (!c) return;
      if (c.state === 'running') {
        setBlocked(false);
        return;
      }
      c.resume().then(
        () => {
          if (!disposed) setBlocked(c.state !== 'running');
        },
        () => {
          if (!disposed) setBlocked(true);
        },
      );
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      for (const t of speaking.values()) timers.clear(t);
      speaking.clear();
      next.clear();
      compressor = null;
      const c = ctx;
      ctx = null;
      if (c) c.close().catch(() => {});
    },
  };
}
