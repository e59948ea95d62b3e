// The three microphone users of the community pages, on one capture graph (stream → 16 kHz
// context → 512-sample script processor → zero gain → output):
// - the live hall microphone: bare PCM frames to the hall socket, and utterances cut by voice
//   activity recognised one at a time and handed over as text;
// - the channel microphone: frames behind the slot byte through a 400 ms noise gate, with mute;
// - push-to-talk: one utterance recorded and turned into text.
// Time is read from `now()` (tests drive it); only the 300 ms confirmation counts 32 ms blocks.

import {
  BLOCK_MS,
  BLOCK_SAMPLES,
  encodeWav,
  floatToPcm16,
  FrameChunker,
  rms,
  SAMPLE_RATE,
  toNetworkRate,
} from './engine';

export const MIC_UNAVAILABLE = '麦克风不可用，请检查权限或改用文字发言';
export const LIVE_ASR_FAILED = '语音识别不可用，AI 无法听到你说的内容';
export const PTT_ASR_FAILED = '语音识别不可用，请文字发言';

export const VOICED_LEVEL = 0.02;
export const CONFIRM_MS = 300;
export const END_SILENCE_MS = 1200;
export const MAX_UTTERANCE_MS = 20000;
export const GATE_HOLD_MS = 400;

export interface TrackLike {
  stop(): void;
}
export interface StreamLike {
  getTracks(): TrackLike[];
}
/** A running capture graph delivering blocks until closed. */
export interface CaptureGraph {
  /** The context's real sample rate. */
  rate: number;
  close(): void;
}

export interface CaptureDeps {
  getStream(constraints: MediaStreamConstraints): Promise<StreamLike>;
  /** Builds the graph on the stream; `onBlock` gets a copy of every 512-sample block. */
  openGraph(stream: StreamLike, onBlock: (block: Float32Array) => void): Promise<CaptureGraph>;
  now(): number;
}

const PROCESSED: MediaStreamConstraints = {
  audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
};
const RAW: MediaStreamConstraints = {
  audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
};

/** The page's own capture: getUserMedia and a script processor at 16 kHz. */
export const pageCapture: CaptureDeps = {
  getStream: (c) => {
    const md = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
    if (!md?.getUserMedia) return Promise.reject(new Error('no microphone'));
    return md.getUserMedia(c) as Promise<StreamLike>;
  },
  async openGraph(stream, onBlock) {
    // A platform that refuses 16 kHz gets a context at its own rate; frames are resampled.
    let ctx: AudioContext;
    try {
      ctx = new AudioContext({ sampleRate: SAMPLE_RATE });
    } catch {
      ctx = new AudioContext();
    }
    try {
      if (ctx.state === 'suspended') await ctx.resume().catch(() => {});
      const source = ctx.createMediaStreamSource(stream as MediaStream);
      const proc = ctx.createScriptProcessor(BLOCK_SAMPLES, 1, 1);
      const mute = ctx.createGain();
      mute.gain.value = 0;
      proc.onaudioprocess = (e) => onBlock(new Float32Array(e.inputBuffer.getChannelData(0)));
      source.connect(proc);
      proc.connect(mute);
      mute.connect(ctx.destination);
      return {
        rate: ctx.sampleRate || SAMPLE_RATE,
        close: () => {
          proc.onaudioprocess = null;
          source.disconnect();
          proc.disconnect();
          mute.disconnect();
          void ctx.close().catch(() => {});
        },
      };
    } catch (e) {
      void ctx.close().catch(() => {});
      throw e;
    }
  },
  now: () => performance.now(),
};

/** True when the page can capture at all. */
export function captureExists(): boolean {
  return (
    typeof navigator !== 'undefined' &&
    typeof navigator.mediaDevices?.getUserMedia === 'function' &&
    typeof AudioContext !== 'undefined'
  );
}

const stopTracks = (s: StreamLike | null) => s?.getTracks().forEach((t) => t.stop());

/** Voice activity over one utterance: voiced ≥ 0.02, confirmed after 300 ms of voiced blocks,
 *  ended 1200 ms after the last voiced block once confirmed, or 20 s after it began. */
export class Utterance {
  blocks: Float32Array[] = [];
  hadVoice = false;
  confirmed = false;
  private run = 0;
  private start = 0;
  private lastVoiced = 0;

  reset(now: number): void {
    this.blocks = [];
    this.hadVoice = this.confirmed = false;
    this.run = 0;
    this.start = this.lastVoiced = now;
  }

  /** Adds a block; true when the utterance has ended with it. */
  feed(block: Float32Array, now: number): boolean {
    this.blocks.push(block);
    if (rms(block) >= VOICED_LEVEL) {
      this.hadVoice = true;
      this.lastVoiced = now;
      this.run++;
      if (!this.confirmed && this.run * BLOCK_MS >= CONFIRM_MS) this.confirmed = true;
    } else this.run = 0;
    return (this.confirmed && now - this.lastVoiced >= END_SILENCE_MS) || now - this.start >= MAX_UTTERANCE_MS;
  }
}

const toBytes = (wav: ArrayBuffer) => new Uint8Array(wav);

// ---------------------------------------------------------------- live hall microphone

export type MicState = 'off' | 'starting' | 'on';

export interface LiveMicHandlers {
  onText?(text: string): void;
  onError?(text: string): void;
  onState?(state: MicState): void;
}

export interface LiveHallMicDeps {
  /** Bare PCM out on the hall socket; false when not open. */
  send(bytes: ArrayBuffer): boolean;
  recognize(wav: Uint8Array): Promise<string>;
  capture?: CaptureDeps;
}

export interface LiveHallMic {
  start(handlers: LiveMicHandlers): Promise<boolean>;
  stop(): void;
  state(): MicState;
}

export function createLiveHallMic(deps: LiveHallMicDeps): LiveHallMic {
  const cap = deps.capture ?? pageCapture;
  let state: MicState = 'off';
  let generation = 0;
  let handlers: LiveMicHandlers | null = null;
  let stream: StreamLike | null = null;
  let graph: CaptureGraph | null = null;
  let rate = SAMPLE_RATE;
  let transcribing = false;
  const chunker = new FrameChunker();
  const utt = new Utterance();

  function set(s: MicState): void {
    state = s;
    handlers?.onState?.(s);
  }

  function teardown(): void {
    graph?.close();
    graph = null;
    stopTracks(stream);
    stream = null;
  }

  async function finish(gen: number): Promise<void> {
    const { blocks, hadVoice } = utt;
    utt.reset(cap.now());
    if (!hadVoice || transcribing || !handlers) return;
    const h = handlers;
    transcribing = true;
    let text = '';
    let failed = false;
    try {
      text = (await deps.recognize(toBytes(encodeWav(blocks, rate)))).trim();
    } catch {
      failed = true;
    }
    if (gen !== generation) return;
    transcribing = false;
    if (failed) h.onError?.(LIVE_ASR_FAILED);
    else if (text) h.onText?.(text);
  }

  function onBlock(gen: number, block: Float32Array): void {
    if (gen !== generation) return;
    for (const f of chunker.push(toNetworkRate(block, rate))) deps.send(floatToPcm16(f));
    if (utt.feed(block, cap.now())) void finish(gen);
  }

  return {
    state: () => state,
    async start(h) {
      if (state === 'on') return true;
      if (state === 'starting') return false;
      handlers = h;
      set('starting');
      const gen = ++generation;
      try {
        const s = await cap.getStream(PROCESSED);
        if (gen !== generation) {
          stopTracks(s);
          return false;
        }
        stream = s;
        const g = await cap.openGraph(s, (b) => onBlock(gen, b));
        if (gen !== generation) {
          g.close();
          return false;
        }
        graph = g;
        rate = g.rate || SAMPLE_RATE;
        chunker.reset();
        utt.reset(cap.now());
        set('on');
        return true;
      } catch {
        if (gen === generation) {
          teardown();
          const failed = handlers;
          set('off');
          failed?.onError?.(MIC_UNAVAILABLE);
        }
        return false;
      }
    },
    stop() {
      if (state === 'off') return;
      generation++;
      teardown();
      chunker.reset();
      utt.reset(cap.now());
      transcribing = false;
      set('off');
      handlers = null;
    },
  };
}

// ---------------------------------------------------------------- channel microphone

export interface ChannelMicDeps {
  getSlot(): number;
  onError?(text: string): void;
  /** A slot-tagged frame on the channel socket. */
  sendAudio(bytes: ArrayBuffer): boolean;
  /** A JSON message on the channel socket. */
  sendJson(message: { type: 'set_muted'; muted: boolean }): boolean;
  capture?: CaptureDeps;
}

export interface ChannelMicSnapshot {
  state: MicState;
  muted: boolean;
}

export interface ChannelMic {
  start(): Promise<boolean>;
  stop(): void;
  setMuted(muted: boolean): void;
  snapshot(): ChannelMicSnapshot;
  /** Listens to state and mute changes; returns the unsubscribe. */
  listen(fn: (s: ChannelMicSnapshot) => void): () => void;
}

export function createChannelMic(deps: ChannelMicDeps): ChannelMic {
  const cap = deps.capture ?? pageCapture;
  let state: MicState = 'off';
  let muted = false;
  let generation = 0;
  let stream: StreamLike | null = null;
  let graph: CaptureGraph | null = null;
  let openUntil = -Infinity;
  let rate = SAMPLE_RATE;
  const chunker = new FrameChunker();
  const listeners = new Set<(s: ChannelMicSnapshot) => void>();
  const snapshot = () => ({ state, muted });
  const notify = () => listeners.forEach((l) => l(snapshot()));

  function teardown(): void {
    graph?.close();
    graph = null;
    stopTracks(stream);
    stream = null;
  }

  function onBlock(gen: number, block: Float32Array): void {
    if (gen !== generation || muted) return;
    const now = cap.now();
    if (rms(block) >= VOICED_LEVEL) openUntil = now + GATE_HOLD_MS;
    if (now > openUntil) {
      chunker.reset();
      return;
    }
    for (const f of chunker.push(toNetworkRate(block, rate))) {
      const slot = deps.getSlot();
      if (slot <= 0 || slot > 255) continue;
      const pcm = new Uint8Array(floatToPcm16(f));
      const out = new Uint8Array(pcm.length + 1);
      out[0] = slot;
      out.set(pcm, 1);
      deps.sendAudio(out.buffer);
    }
  }

  return {
    snapshot,
    listen(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    async start() {
      if (state === 'on') return true;
      if (state === 'starting') return false;
      state = 'starting';
      notify();
      const gen = ++generation;
      try {
        const s = await cap.getStream(PROCESSED);
        if (gen !== generation) {
          stopTracks(s);
          return false;
        }
        stream = s;
        const g = await cap.openGraph(s, (b) => onBlock(gen, b));
        if (gen !== generation) {
          g.close();
          return false;
        }
        graph = g;
        rate = g.rate || SAMPLE_RATE;
        chunker.reset();
        openUntil = -Infinity;
        state = 'on';
        notify();
        return true;
      } catch {
        if (gen === generation) {
          teardown();
          state = 'off';
          notify();
          deps.onError?.(MIC_UNAVAILABLE);
        }
        return false;
      }
    },
    setMuted(m) {
      if (m === muted) return;
      muted = m;
      chunker.reset();
      openUntil = -Infinity;
      deps.sendJson({ type: 'set_muted', muted: m });
      notify();
    },
    stop() {
      if (state === 'off') return;
      generation++;
      teardown();
      chunker.reset();
      if (muted) deps.sendJson({ type: 'set_muted', muted: false });
      state = 'off';
      muted = false;
      notify();
    },
  };
}

// ---------------------------------------------------------------- push-to-talk

export type PushToTalkState = 'idle' | 'recording' | 'transcribing';

export interface PushToTalkDeps {
  onText(text: string): void;
  onError(text: string): void;
  recognize(wav: Uint8Array): Promise<string>;
  /** The back end's model check: `ready`, or an error. */
  checkModel(): Promise<{ ready: boolean; error?: string }>;
  /** Asks the main window to offer the model download. */
  requestModel(): void;
  onState?(state: PushToTalkState): void;
  capture?: CaptureDeps;
}

export interface PushToTalk {
  start(): Promise<void>;
  stop(): void;
  /** Asks the model state (on mount). */
  checkModel(): Promise<void>;
  /** Voids everything in flight (unmount). */
  dispose(): void;
  state(): PushToTalkState;
}

export function createPushToTalk(deps: PushToTalkDeps): PushToTalk {
  const cap = deps.capture ?? pageCapture;
  let state: PushToTalkState = 'idle';
  let wish = false;
  let generation = 0;
  let finished = false;
  let model: 'unknown' | 'ready' | 'missing' = 'unknown';
  let stream: StreamLike | null = null;
  let graph: CaptureGraph | null = null;
  let rate = SAMPLE_RATE;
  const utt = new Utterance();

  function set(s: PushToTalkState): void {
    state = s;
    deps.onState?.(s);
  }
  function teardown(): void {
    graph?.close();
    graph = null;
    stopTracks(stream);
    stream = null;
  }
  async function askModel(gen: number, raise: boolean): Promise<void> {
    let reply: { ready: boolean; error?: string };
    try {
      reply = await deps.checkModel();
    } catch {
      return;
    }
    if (gen !== generation || reply.error) return;
    model = reply.ready ? 'ready' : 'missing';
    if (raise && !reply.ready) deps.requestModel();
  }

  async function finish(): Promise<void> {
    if (finished) return;
    finished = true;
    const gen = ++generation;
    const { blocks, hadVoice } = utt;
    utt.reset(cap.now());
    teardown();
    if (!hadVoice) {
      set('idle');
      return;
    }
    set('transcribing');
    let text = '';
    let failed = false;
    try {
      text = (await deps.recognize(toBytes(encodeWav(blocks, rate)))).trim();
    } catch {
      failed = true;
    }
    if (gen !== generation) return;
    if (failed) {
      deps.onError(PTT_ASR_FAILED);
      void askModel(gen, true);
    } else if (text) deps.onText(text);
    set('idle');
  }

  return {
    state: () => state,
    checkModel: () => askModel(generation, false),
    async start() {
      if (state !== 'idle') return;
      if (model === 'missing') {
        deps.onError(PTT_ASR_FAILED);
        deps.requestModel();
        return;
      }
      wish = true;
      const gen = ++generation;
      try {
        const s = await cap.getStream(RAW);
        if (!wish || gen !== generation) {
          stopTracks(s);
          return;
        }
        stream = s;
        const g = await cap.openGraph(s, (b) => {
          if (gen !== generation || state !== 'recording') return;
          if (utt.feed(b, cap.now())) void finish();
        });
        if (!wish || gen !== generation) {
          g.close();
          stopTracks(s);
          stream = null;
          return;
        }
        graph = g;
        rate = g.rate || SAMPLE_RATE;
        utt.reset(cap.now());
        finished = false;
        set('recording');
      } catch {
        if (gen !== generation) return;
        wish = false;
        teardown();
        deps.onError(MIC_UNAVAILABLE);
        set('idle');
      }
    },
    stop() {
      wish = false;
      if (state === 'recording') void finish();
    },
    dispose() {
      wish = false;
      generation++;
      finished = true;
      teardown();
    },
  };
}
