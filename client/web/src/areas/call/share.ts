// Screen sharing of a call: a video track on the direct link when one exists, VP8 packets on the
// relay where the platform can encode and decode them, else JPEG frames of the primary monitor
// captured by the back end. Every path's needs are checked before the screen picker is shown, so
// a picked window is never swapped for the whole monitor by a fallback. Assessment calls upload
// the shared picture as evidence at most once a second.
//
//   const via = await startCallScreenShare({ frameRate: 60, assessmentId: 42, onError: setError });
//   stopCallScreenShare();

import { captureScreenRaw } from '../../generated/commands';
import { errorMessage } from '../../shared/bridge';
import { call, FRAME_JPEG, FRAME_VP8, sendFrame } from './state';

// The examiner's frame upload loads with the hall area on first use, so the call window's first
// content does not wait for it.
const uploadFrame = (id: number, frame: string): Promise<unknown> =>
  import('../hall').then((m) => m.uploadFrame(id, frame));

export const SEND_BUDGET_BYTES = 458_752;
export const SEND_WINDOW_MS = 1000;
export const JPEG_MAX_BYTES = 81_920;
export const JPEG_CAPTURE_FPS = 15;
export const JPEG_SEND_GAP_MS = 200;
export const EVIDENCE_GAP_MS = 1000;
export const KEY_FRAME_GAP_MS = 2000;
export const KEY_RETRY_MS = 250;
export const ENCODER_QUEUE_MAX = 4;
export const VP8_CONFIG = {
  codec: 'vp8',
  width: 1280,
  height: 720,
  bitrate: 2_500_000,
  framerate: 60,
  latencyMode: 'realtime' as const,
};
export const JPEG_TIERS: ReadonlyArray<{ edge: number; quality: number }> = [
  { edge: 960, quality: 0.55 },
  { edge: 960, quality: 0.38 },
  { edge: 800, quality: 0.3 },
  { edge: 640, quality: 0.22 },
];

export const SHARE_FAILED = '屏幕共享失败';
const T_RUNNING = '屏幕共享已在运行';
const T_NO_CANVAS = '无法创建 Canvas 2D 上下文';
const T_STOPPED = '屏幕共享已停止';
const T_CAPTURE = '截图失败';
const T_UPLOAD = '屏幕帧上传失败';
const T_EVIDENCE = '考核取证帧编码失败';
const T_ENCODE = '视频编码失败';

// ---------------------------------------------------------------- pure pieces

/** Bytes allowed in any sliding window; each packet is counted by the caller with its type byte. */
export class SendBudget {
  private entries: Array<{ t: number; size: number }> = [];
  private used = 0;
  constructor(
    readonly limit = SEND_BUDGET_BYTES,
    readonly windowMs = SEND_WINDOW_MS,
  ) {}

  tryConsume(size: number, now: number): boolean {
    if (!(size > 0) || size > this.limit) return false;
    while (this.entries.length > 0 && now - this.entries[0]!.t >= this.windowMs)
      this.used -= this.entries.shift()!.size;
    if (this.used + size > this.limit) return false;
    this.entries.push({ t: now, size });
    this.used += size;
    return true;
  }
}

/** The size of a picture scaled to fit a longest edge: never enlarged, at least 1 pixel. */
export function fitEdge(width: number, height: number, edge: number): { width: number; height: number } {
  const scale = Math.min(1, edge / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** The first tier whose encoding fits `maxBytes`, or null when even the last one is too big. */
export async function encodeWithinTiers(
  width: number,
  height: number,
  encode: (w: number, h: number, quality: number) => Promise<Blob | null>,
  maxBytes = JPEG_MAX_BYTES,
): Promise<Blob | null> {
  for (const tier of JPEG_TIERS) {
    const size = fitEdge(width, height, tier.edge);
    const blob = await encode(size.width, size.height, tier.quality);
    if (blob && blob.size <= maxBytes) return blob;
  }
  return null;
}

/** A relay VP8 packet: flags (bit 0 key), the timestamp in µs as a little-endian float64, the data. */
export function vp8Packet(key: boolean, timestampUs: number, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(9 + data.byteLength);
  out[0] = key ? 1 : 0;
  new DataView(out.buffer).setFloat64(1, timestampUs, true);
  out.set(data, 9);
  return out;
}

/** The assessment id of an assessment channel ("velq_assessment_42" → 42), else null. */
export function assessmentIdOf(channel: string): number | null {
  const m = /^velq_assessment_([1-9][0-9]*)$/.exec(channel);
  if (!m) return null;
  const id = Number(m[1]);
  return Number.isSafeInteger(id) ? id : null;
}

function bytesToDataUrl(bytes: Uint8Array): string {
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:image/jpeg;base64,${btoa(bin)}`;
}

// ---------------------------------------------------------------- platform checks

let vp8Support: Promise<boolean> | null = null;

/** Whether this platform can encode and decode relay VP8 from a capture track (asked once per page). */
export function canRelayVp8(): Promise<boolean> {
  vp8Support ??= (async () => {
    const g = globalThis as unknown as Record<string, unknown>;
    if (
      typeof g['VideoEncoder'] !== 'function' ||
      typeof g['VideoDecoder'] !== 'function' ||
      typeof g['MediaStreamTrackProcessor'] !== 'function'
    )
      return false;
    try {
      const r = await VideoEncoder.isConfigSupported(VP8_CONFIG);
      return r.supported === true;
    } catch {
      return false;
    }
  })();
  return vp8Support;
}

const vp8PathPossible = async () => call.peerPresent && call.peerVp8 && (await canRelayVp8());

interface Capture {
  track: MediaStreamTrack;
  stop(): void;
}

async function requestCapture(frameRate: number, hint: string): Promise<Capture | null> {
  const md = navigator.mediaDevices as MediaDevices | undefined;
  if (!md || typeof md.getDisplayMedia !== 'function') return null;
  try {
    const stream = await md.getDisplayMedia({
      video: { frameRate: { ideal: frameRate }, width: { ideal: 1920 }, height: { ideal: 1080 } },
      audio: false,
    });
    const track = stream.getVideoTracks()[0];
    if (!track) {
      stream.getTracks().forEach((t) => t.stop());
      return null;
    }
    try {
      track.contentHint = hint;
    } catch {
      // hint not supported
    }
    return { track, stop: () => stream.getTracks().forEach((t) => t.stop()) };
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------- VP8 encoder and decoder

type Sender = (packet: Uint8Array) => boolean;

export class RelayVideoEncoder {
  encoded = 0;
  dropped = 0;
  private encoder: VideoEncoder | null = null;
  private reader: ReadableStreamDefaultReader<VideoFrame> | null = null;
  private stopped = false;
  private needKey = true;
  private nextKeyAttempt = 0;
  private lastKey = -Infinity;
  private budget = new SendBudget();

  constructor(
    private readonly track: MediaStreamTrack,
    private readonly send: Sender,
    private readonly onError?: (text: string) => void,
  ) {}

  async start(): Promise<boolean> {
    const g = globalThis as unknown as {
      MediaStreamTrackProcessor?: new (o: { track: MediaStreamTrack }) => { readable: ReadableStream<VideoFrame> };
    };
    if (typeof VideoEncoder !== 'function' || !g.MediaStreamTrackProcessor) return false;
    const s = this.track.getSettings();
    const config = { ...VP8_CONFIG, width: s.width || VP8_CONFIG.width, height: s.height || VP8_CONFIG.height };
    try {
      if (!(await VideoEncoder.isConfigSupported(config)).supported || this.stopped) return false;
      this.encoder = new VideoEncoder({
        output: (chunk) => this.output(chunk),
        error: (e) => {
          this.dropped++;
          this.needKey = true;
          this.onError?.(e?.message || T_ENCODE);
        },
      });
      this.encoder.configure(config);
      this.reader = new g.MediaStreamTrackProcessor({ track: this.track }).readable.getReader();
    } catch {
      this.stop();
      return false;
    }
    void this.pump();
    return true;
  }

  private async pump(): Promise<void> {
    const reader = this.reader;
    while (reader && !this.stopped) {
      let r: ReadableStreamReadResult<VideoFrame>;
      try {
        r = await reader.read();
      } catch {
        return;
      }
      if (r.done) return;
      const frame = r.value;
      const enc = this.encoder;
      if (this.stopped || !enc || enc.state !== 'configured') {
        frame.close();
        return;
      }
      if (enc.encodeQueueSize > ENCODER_QUEUE_MAX) {
        this.dropped++;
        frame.close();
        continue;
      }
      const ms = frame.timestamp / 1000;
      let key = false;
      if (this.needKey) {
        if (ms >= this.nextKeyAttempt) {
          key = true;
          this.nextKeyAttempt = ms + KEY_RETRY_MS;
        }
      } else if (ms - this.lastKey >= KEY_FRAME_GAP_MS) key = true;
      if (key) this.lastKey = ms;
      try {
        enc.encode(frame, { keyFrame: key });
      } catch {
        this.dropped++;
      }
      frame.close();
    }
  }

  private output(chunk: EncodedVideoChunk): void {
    const key = chunk.type === 'key';
    if (this.needKey && !key) return;
    const data = new Uint8Array(chunk.byteLength);
    chunk.copyTo(data);
    const packet = vp8Packet(key, chunk.timestamp, data);
    if (!this.budget.tryConsume(packet.byteLength + 1, performance.now()) || !this.send(packet)) {
      this.dropped++;
      this.needKey = true;
      return;
    }
    this.encoded++;
    if (key) this.needKey = false;
  }

  stop(): void {
    this.stopped = true;
    void this.reader?.cancel().catch(() => {});
    this.reader = null;
    try {
      if (this.encoder && this.encoder.state !== 'closed') this.encoder.close();
    } catch {
      // already closed
    }
    this.encoder = null;
  }
}

export interface DecoderLike {
  readonly state: string;
  configure(c: VideoDecoderConfig): void;
  decode(chunk: EncodedVideoChunk): void;
  close(): void;
}

export class RelayVideoDecoder {
  received = 0;
  decoded = 0;
  dropped = 0;
  private decoder: DecoderLike | null = null;
  private needKey = true;
  private stopped = false;

  constructor(
    private readonly onFrame: (frame: VideoFrame) => void,
    private readonly createDecoder: (init: VideoDecoderInit) => DecoderLike = (init) => new VideoDecoder(init),
    private readonly makeChunk: (init: EncodedVideoChunkInit) => EncodedVideoChunk = (init) =>
      new EncodedVideoChunk(init),
  ) {}

  private reset(): void {
    try {
      if (this.decoder && this.decoder.state !== 'closed') this.decoder.close();
    } catch {
      // already closed
    }
    this.decoder = null;
    this.needKey = true;
  }

  private ensure(): DecoderLike | null {
    if (this.decoder) return this.decoder;
    try {
      const d = this.createDecoder({
        output: (f) => {
          if (this.stopped) return f.close();
          this.decoded++;
          this.onFrame(f);
        },
        error: () => this.reset(),
      });
      d.configure({ codec: 'vp8', optimizeForLatency: true });
      this.decoder = d;
      return d;
    } catch {
      return null;
    }
  }

  push(packet: Uint8Array): void {
    if (this.stopped || packet.byteLength <= 9) return;
    this.received++;
    const key = (packet[0]! & 1) === 1;
    if (this.needKey && !key) {
      this.dropped++;
      return;
    }
    const d = this.ensure();
    if (!d) {
      this.dropped++;
      return;
    }
    const timestamp = new DataView(packet.buffer, packet.byteOffset, packet.byteLength).getFloat64(1, true);
    try {
      d.decode(this.makeChunk({ type: key ? 'key' : 'delta', timestamp, data: packet.subarray(9) }));
      if (key) this.needKey = false;
    } catch {
      this.dropped++;
      this.reset();
    }
  }

  stop(): void {
    this.stopped = true;
    this.reset();
  }
}

// ---------------------------------------------------------------- evidence uploader

function startEvidenceUploader(
  track: MediaStreamTrack,
  assessmentId: number,
  onError: (t: string) => void,
): () => void {
  let stopped = false;
  let busy = false;
  const video = document.createElement('video');
  video.muted = true;
  video.playsInline = true;
  video.srcObject = new MediaStream([track]);
  void video.play().catch(() => {});
  const fail = (t: string) => {
    if (stopped) return;
    stop();
    onError(t);
  };
  const tick = () => {
    if (stopped || busy || !video.videoWidth || !video.videoHeight) return;
    let url: string;
    try {
      const c = document.createElement('canvas');
      c.width = video.videoWidth;
      c.height = video.videoHeight;
      const ctx = c.getContext('2d');
      if (!ctx) return fail(T_EVIDENCE);
      ctx.drawImage(video, 0, 0);
      url = c.toDataURL('image/jpeg', 0.75);
    } catch {
      return fail(T_EVIDENCE);
    }
    busy = true;
    uploadFrame(assessmentId, url).then(
      () => (busy = false),
      (e: unknown) => fail(errorMessage(e, T_UPLOAD)),
    );
  };
  const timer = setInterval(tick, EVIDENCE_GAP_MS);
  tick();
  function stop() {
    stopped = true;
    clearInterval(timer);
    video.pause();
    video.srcObject = null;
  }
  return stop;
}

// ---------------------------------------------------------------- JPEG path

const jpeg = {
  running: false,
  generation: 0,
  timer: null as ReturnType<typeof setInterval> | null,
  abort: null as AbortController | null,
  warned: false,
};

function canvasBlob(canvas: HTMLCanvasElement, quality: number): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob((b) => resolve(b), 'image/jpeg', quality));
}

/** Starts the back-end capture path; fails with its text. */
export async function startJpegFrameShare(
  frameRate: number,
  onError: (t: string) => void,
  assessmentId: number | null,
  send: Sender,
): Promise<void> {
  if (jpeg.running) throw new Error(T_RUNNING);
  const gen = ++jpeg.generation;
  const work = document.createElement('canvas');
  work.width = 1920;
  work.height = 1080;
  const ctx = work.getContext('2d');
  if (!ctx) throw new Error(T_NO_CANVAS);
  jpeg.running = true;
  jpeg.warned = false;
  const abort = new AbortController();
  jpeg.abort = abort;
  const live = () => jpeg.running && jpeg.generation === gen && !abort.signal.aborted;
  let ticking = false;
  let preparing = false;
  let lastSent = -Infinity;
  let lastUpload = -Infinity;
  let upload: Promise<unknown> | null = null;
  const fail = (t: string) => {
    if (!live()) return;
    stopJpegFrameShare();
    onError(t);
  };
  const tick = async () => {
    if (ticking || !live()) return;
    ticking = true;
    try {
      let raw: ArrayBuffer;
      try {
        raw = await captureScreenRaw({ format: 'jpeg' });
      } catch (e) {
        return fail(errorMessage(e, T_CAPTURE));
      }
      if (!live()) return;
      const bytes = new Uint8Array(raw);
      if (assessmentId !== null && performance.now() - lastUpload >= EVIDENCE_GAP_MS) {
        lastUpload = performance.now();
        if (upload) await upload.catch(() => {});
        if (!live()) return;
        upload = uploadFrame(assessmentId, bytesToDataUrl(bytes));
        try {
          await upload;
        } catch (e) {
          return fail(errorMessage(e, T_UPLOAD));
        } finally {
          upload = null;
        }
        if (!live()) return;
      }
      if (preparing || performance.now() - lastSent < JPEG_SEND_GAP_MS) return;
      preparing = true;
      try {
        // A picture the platform cannot decode is skipped; it is only ever drawn on the canvas.
        let image: ImageBitmap;
        try {
          image = await createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }));
        } catch {
          return;
        }
        if (!live()) return image.close();
        const w = image.width;
        const h = image.height;
        work.width = w;
        work.height = h;
        ctx.drawImage(image, 0, 0);
        image.close();
        const tierCanvas = document.createElement('canvas');
        const blob = await encodeWithinTiers(w, h, (tw, th, q) => {
          tierCanvas.width = tw;
          tierCanvas.height = th;
          tierCanvas.getContext('2d')?.drawImage(work, 0, 0, tw, th);
          return canvasBlob(tierCanvas, q);
        });
        if (!live()) return;
        if (!blob) {
          if (!jpeg.warned) {
            jpeg.warned = true;
            console.warn(
              `[videoCapture] 屏幕帧降质到最低档仍超过 ${JPEG_MAX_BYTES / 1024}KB 预算，已丢弃当前帧（源 ${w}×${h}）`,
            );
          }
          return;
        }
        const out = new Uint8Array(await blob.arrayBuffer());
        if (!live()) return;
        lastSent = performance.now();
        if (shareState.transport === 'relay' && call.peerPresent) send(out);
      } finally {
        preparing = false;
      }
    } finally {
      ticking = false;
    }
  };
  jpeg.timer = setInterval(() => void tick(), 1000 / frameRate);
  await tick();
  if (!live()) {
    if (jpeg.generation === gen) stopJpegFrameShare();
    throw new Error(T_STOPPED);
  }
}

function stopJpegFrameShare(): void {
  jpeg.running = false;
  jpeg.generation++;
  jpeg.abort?.abort();
  jpeg.abort = null;
  if (jpeg.timer !== null) clearInterval(jpeg.timer);
  jpeg.timer = null;
}

// ---------------------------------------------------------------- the share

export interface ShareOptions {
  frameRate: number;
  assessmentId?: number | null;
  onError?(text: string): void;
  /** The share ended by itself (its path failed and no other can carry the picked capture). */
  onStopped?(): void;
  /** The share moved between the link and the relay. */
  onTransport?(t: ShareTransport): void;
}

export type ShareTransport = 'p2p' | 'relay';

const shareState = {
  options: null as ShareOptions | null,
  transport: null as ShareTransport | null,
  capture: null as (Capture & { hint: string; attached: boolean; stopUploader: (() => void) | null }) | null,
  encoder: null as RelayVideoEncoder | null,
  generation: 0,
};

const relayVideo = {
  decoder: null as RelayVideoDecoder | null,
  canvas: null as HTMLCanvasElement | null,
  active: false,
};

const sendVp8: Sender = (p) => call.peerPresent && sendFrame(FRAME_VP8, p);
const sendJpeg: Sender = (p) => sendFrame(FRAME_JPEG, p);

function reportError(text: string): void {
  shareState.options?.onError?.(text);
}

function uploaderFor(track: MediaStreamTrack): (() => void) | null {
  const id = shareState.options?.assessmentId;
  return id != null ? startEvidenceUploader(track, id, reportError) : null;
}

async function startVp8(
  capture: Capture & { hint: string; attached: boolean; stopUploader: (() => void) | null },
): Promise<boolean> {
  capture.stopUploader = uploaderFor(capture.track);
  const enc = new RelayVideoEncoder(capture.track, sendVp8, reportError);
  if (await enc.start()) {
    shareState.encoder = enc;
    return true;
  }
  enc.stop();
  capture.stopUploader?.();
  capture.stopUploader = null;
  return false;
}

export async function startCallScreenShare(options: ShareOptions): Promise<ShareTransport> {
  stopCallScreenShare();
  const gen = ++shareState.generation;
  const callGen = call.generation;
  const current = () => shareState.generation === gen && call.generation === callGen;
  shareState.options = options;
  const hint = options.assessmentId != null ? 'detail' : 'motion';
  let pickedUnusable = false;
  const link = call.link;
  if (link && !link.isClosed) {
    const cap = await requestCapture(options.frameRate, hint);
    if (!current()) {
      cap?.stop();
      throw new Error(T_STOPPED);
    }
    if (cap) {
      const c = { ...cap, hint, attached: false, stopUploader: uploaderFor(cap.track) };
      if (link.attachScreen(cap.track, hint)) {
        c.attached = true;
        shareState.capture = c;
        shareState.transport = 'p2p';
        return 'p2p';
      }
      c.stopUploader?.();
      if (await vp8PathPossible()) {
        c.stopUploader = null;
        if (current() && (await startVp8(c)) && current()) {
          shareState.capture = c;
          shareState.transport = 'relay';
          return 'relay';
        }
      }
      cap.stop();
      pickedUnusable = true;
    }
  }
  if (!pickedUnusable && (await vp8PathPossible()) && current()) {
    const cap = await requestCapture(options.frameRate, hint);
    if (!current()) {
      cap?.stop();
      throw new Error(T_STOPPED);
    }
    if (cap) {
      const c = { ...cap, hint, attached: false, stopUploader: null };
      if ((await startVp8(c)) && current()) {
        shareState.capture = c;
        shareState.transport = 'relay';
        return 'relay';
      }
      cap.stop();
      pickedUnusable = true;
    }
  }
  // The whole-monitor capture only when the user picked nothing.
  if (pickedUnusable || !current()) {
    if (current()) shareState.options = null;
    throw new Error(SHARE_FAILED);
  }
  shareState.transport = 'relay';
  try {
    await startJpegFrameShare(JPEG_CAPTURE_FPS, reportError, options.assessmentId ?? null, sendJpeg);
  } catch (e) {
    if (current()) {
      shareState.transport = null;
      shareState.options = null;
    }
    throw new Error(errorMessage(e, SHARE_FAILED));
  }
  return 'relay';
}

export function stopCallScreenShare(): void {
  shareState.generation++;
  shareState.options = null;
  shareState.transport = null;
  const c = shareState.capture;
  shareState.capture = null;
  if (c) {
    c.stopUploader?.();
    if (c.attached && call.link && !call.link.isClosed) call.link.detachScreen();
    c.stop();
  }
  shareState.encoder?.stop();
  shareState.encoder = null;
  stopJpegFrameShare();
}

/** The link connected: a share with its own capture moves onto it. */
export function shareLinkUp(): void {
  const c = shareState.capture;
  const link = call.link;
  if (!c || c.attached || !link) return;
  if (!link.attachScreen(c.track, c.hint)) return;
  c.attached = true;
  if (shareState.transport === 'relay') {
    shareState.encoder?.stop();
    shareState.encoder = null;
    shareState.transport = 'p2p';
    shareState.options?.onTransport?.('p2p');
  }
}

/** The link failed: a share on it moves to relay VP8 with the same capture, or ends. */
export function shareLinkFailed(): void {
  const c = shareState.capture;
  if (!c || shareState.transport !== 'p2p') return;
  c.attached = false;
  c.stopUploader?.();
  c.stopUploader = null;
  shareState.transport = 'relay';
  const gen = shareState.generation;
  void (async () => {
    const ok = (await vp8PathPossible()) && shareState.generation === gen && (await startVp8(c));
    if (shareState.generation !== gen) return;
    if (ok) {
      shareState.options?.onTransport?.('relay');
      return;
    }
    const opts = shareState.options;
    stopCallScreenShare();
    opts?.onError?.(T_STOPPED);
    opts?.onStopped?.();
  })();
}

/** The link closed: an attached share counts as detached. */
export function shareLinkClosed(): void {
  if (shareState.capture) shareState.capture.attached = false;
}

export function setRelayVideoCanvas(canvas: HTMLCanvasElement | null): void {
  relayVideo.canvas = canvas;
}

/** A received type-3 packet. */
export function pushRelayVideo(packet: Uint8Array): void {
  relayVideo.decoder ??= new RelayVideoDecoder((frame) => {
    const canvas = relayVideo.canvas;
    try {
      if (canvas) {
        canvas.width = frame.displayWidth;
        canvas.height = frame.displayHeight;
        canvas.getContext('2d')?.drawImage(frame, 0, 0);
      }
    } finally {
      frame.close();
    }
    if (!relayVideo.active) {
      relayVideo.active = true;
      call.callbacks?.onRemoteVideoActive?.(true);
    }
  });
  relayVideo.decoder.push(packet);
}

export function stopRelayVideo(): void {
  relayVideo.decoder?.stop();
  relayVideo.decoder = null;
  relayVideo.active = false;
}
