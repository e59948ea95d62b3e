// The call transport: a signalling WebSocket that exchanges control messages and relays audio and
// screens as binary frames, plus a direct WebRTC link where the platform has RTCPeerConnection and
// the user allows it. Audio moves to the link once it connects and back to the relay when it
// fails, with at most four attempts per call. One call at a time; every asynchronous step checks
// the call's generation.
//
//   await joinVoiceCall('order_7', { onJoined, onPeerJoined, onError }, { forceRelay: true });
//   setCallMuted(true);
//   leaveVoiceCall();
//
// The signalling socket is opened directly, not through the shared socket client: a call never
// reopens it (its close ends the call) and it opens without a token too.

import {
  FrameChunker,
  floatToPcm16,
  jitterStart,
  JITTER_LEAD_S,
  SAMPLE_RATE,
  BLOCK_SAMPLES,
  pcm16ToFloat,
} from '../../shared/voice';
import { isRelayOnly } from '../../shared/boot/voicePrefs';
import { appVolume } from '../../shared/boot/pageStore';
import { wsProtocols, wsUrl } from '../../shared/session';
import { settings } from '../../config/settings';
import { PeerConnector, type SignalMessage } from './peer';
import {
  pushRelayVideo,
  shareLinkClosed,
  shareLinkFailed,
  shareLinkUp,
  stopCallScreenShare,
  stopRelayVideo,
} from './share';
import { call, FRAME_AUDIO, sendFrame, type CallCallbacks, type NetworkStats, type Quality } from './state';

export type { CallCallbacks, NetworkStats, AudioTransport, Quality } from './state';

export const MIC_REFUSED = '无法访问麦克风';
export const SIGNAL_FAILED = '信令连接失败';
export const CONNECT_FAILED = '连接失败';
export const STATS_MS = 2000;
export const CONNECT_LIMIT_MS = 6000;
export const DISCONNECTED_GRACE_MS = 5000;
export const RETRY_DELAYS_MS = [15_000, 60_000, 180_000] as const;
export const MAX_ATTEMPTS = 4;

/** The signalling path of a channel; the channel is one encoded segment. */
export const signalPath = (channel: string) => `/ws/signal/${encodeURIComponent(channel)}`;

/** The quality of a round-trip time. */
export function qualityOf(rttMs: number | null): Quality {
  if (rttMs === null) return 'unknown';
  if (rttMs < 100) return 'good';
  if (rttMs < 300) return 'fair';
  return 'poor';
}

export function iceServers(): RTCIceServer[] {
  return settings.stunServers.map((urls) => ({ urls }));
}

interface Mic {
  stream: MediaStream;
  ctx: AudioContext;
  nodes: AudioNode[];
  chunker: FrameChunker | null;
}

const media = {
  mic: null as Mic | null,
  playback: null as AudioContext | null,
  nextStart: undefined as number | undefined,
  remoteAudio: null as HTMLAudioElement | null,
  audioBlocked: false,
  statsTimer: null as ReturnType<typeof setInterval> | null,
  bytesIn: 0,
  lastSample: null as { t: number; bytes: number } | null,
  rtt: null as number | null,
  connectTimer: null as ReturnType<typeof setTimeout> | null,
  graceTimer: null as ReturnType<typeof setTimeout> | null,
  retryTimer: null as ReturnType<typeof setTimeout> | null,
};

function setBlocked(b: boolean): void {
  if (media.audioBlocked === b) return;
  media.audioBlocked = b;
  call.callbacks?.onAudioBlocked?.(b);
}

function clearLinkTimers(): void {
  for (const k of ['connectTimer', 'graceTimer', 'retryTimer'] as const) {
    if (media[k] !== null) clearTimeout(media[k]!);
    media[k] = null;
  }
}

function setTransport(t: 'relay' | 'p2p'): void {
  if (call.transport === t) return;
  call.transport = t;
  call.callbacks?.onTransportChanged?.(t);
}

function stopMic(): void {
  const m = media.mic;
  media.mic = null;
  if (!m) return;
  for (const n of m.nodes) {
    try {
      n.disconnect();
    } catch {
      // not connected
    }
  }
  m.stream.getTracks().forEach((t) => t.stop());
  void m.ctx.close().catch(() => {});
}

function removeRemoteAudio(): void {
  const a = media.remoteAudio;
  media.remoteAudio = null;
  if (!a) return;
  a.pause();
  a.srcObject = null;
  a.remove();
}

function sendJson(message: unknown): void {
  const s = call.socket;
  if (!s || s.readyState !== 1) return;
  try {
    s.send(JSON.stringify(message));
  } catch {
    // a failed send is dropped
  }
}

function sendCodecHello(): void {
  if (call.codecHelloSent) return;
  call.codecHelloSent = true;
  sendJson({ type: 'codec-hello', video: ['vp8'] });
}

// ---------------------------------------------------------------- P2P

function closeLink(): void {
  clearLinkTimers();
  const link = call.link;
  call.link = null;
  link?.close();
  shareLinkClosed();
  call.remoteVideoTrack = false;
  call.remoteVideo = null;
  removeRemoteAudio();
  setTransport('relay');
}

function fallBack(gen: number): void {
  if (gen !== call.generation) return;
  closeLink();
  call.callbacks?.onRemoteVideoTrack?.(null);
  shareLinkFailed();
  if (call.forceRelay || !call.peerPresent || call.attempts >= MAX_ATTEMPTS || media.retryTimer !== null) return;
  const delay = RETRY_DELAYS_MS[call.attempts - 1] ?? RETRY_DELAYS_MS[RETRY_DELAYS_MS.length - 1]!;
  media.retryTimer = setTimeout(() => {
    media.retryTimer = null;
    if (gen === call.generation) tryP2p(gen);
  }, delay);
}

function tryP2p(gen: number): void {
  if (call.forceRelay || call.link || !call.peerPresent || call.attempts >= MAX_ATTEMPTS) return;
  if (typeof (globalThis as { RTCPeerConnection?: unknown }).RTCPeerConnection !== 'function') return;
  call.attempts++;
  const link: PeerConnector = new PeerConnector({
    sendSignal: (m: SignalMessage) => sendJson(m),
    iceServers: iceServers(),
    onRemoteVideoTrack: (track) => {
      if (gen !== call.generation || call.link !== link) return;
      call.remoteVideoTrack = track !== null;
      call.remoteVideo = track;
      call.callbacks?.onRemoteVideoTrack?.(track);
    },
    onRemoteAudioStream: (stream) => {
      if (gen !== call.generation || call.link !== link) return;
      removeRemoteAudio();
      const a = document.createElement('audio');
      a.autoplay = true;
      a.setAttribute('playsinline', '');
      a.srcObject = stream;
      document.body.appendChild(a);
      media.remoteAudio = a;
      a.play().then(
        () => setBlocked(false),
        () => setBlocked(true),
      );
    },
    onStateChange: (s) => {
      if (gen !== call.generation || call.link !== link) return;
      if (s === 'connected' && media.graceTimer !== null) {
        clearTimeout(media.graceTimer);
        media.graceTimer = null;
      }
      if (s === 'disconnected' && media.graceTimer === null) {
        media.graceTimer = setTimeout(() => {
          media.graceTimer = null;
          if (call.link === link && link.connectionState !== 'connected') fallBack(gen);
        }, DISCONNECTED_GRACE_MS);
      }
    },
    onConnected: () => {
      if (gen !== call.generation || call.link !== link) return;
      clearLinkTimers();
      setTransport('p2p');
      shareLinkUp();
    },
    onClosed: (reason) => {
      if (reason === 'failed' && gen === call.generation && call.link === link) fallBack(gen);
    },
  });
  call.link = link;
  try {
    link.start(media.mic?.stream.getAudioTracks()[0] ?? null);
  } catch {
    fallBack(gen);
    return;
  }
  media.connectTimer = setTimeout(() => {
    media.connectTimer = null;
    if (gen === call.generation && call.link === link && call.transport !== 'p2p') fallBack(gen);
  }, CONNECT_LIMIT_MS);
}

// ---------------------------------------------------------------- relay audio

function playRelayAudio(payload: Uint8Array): void {
  let ctx = media.playback;
  if (!ctx) {
    try {
      ctx = new AudioContext({ sampleRate: SAMPLE_RATE });
    } catch {
      return;
    }
    media.playback = ctx;
  }
  if (ctx.state !== 'running') {
    setBlocked(true);
    const c = ctx;
    c.resume().then(
      () => setBlocked(c.state !== 'running'),
      () => setBlocked(true),
    );
    return;
  }
  setBlocked(false);
  const count = Math.floor(payload.byteLength / 2);
  if (count === 0) return;
  const samples = pcm16ToFloat(new DataView(payload.buffer, payload.byteOffset, payload.byteLength), 0, count);
  const buffer = ctx.createBuffer(1, count, SAMPLE_RATE);
  buffer.copyToChannel(samples as Float32Array<ArrayBuffer>, 0);
  const start = jitterStart(ctx.currentTime, media.nextStart);
  if (start === 'drop') {
    media.nextStart = ctx.currentTime + JITTER_LEAD_S;
    return;
  }
  const src = ctx.createBufferSource();
  src.buffer = buffer;
  const gain = ctx.createGain();
  gain.gain.value = appVolume();
  src.connect(gain).connect(ctx.destination);
  src.start(start);
  media.nextStart = start + buffer.duration;
}

/** Whether the playback context and the microphone's context both run. */
function audioRuns(): boolean {
  const mic = media.mic?.ctx;
  return media.playback?.state === 'running' && (!mic || mic.state === 'running');
}

/**
 * Creates the playback context at once: a webview that starts audio contexts suspended (the
 * microphone's too, which then captures nothing) asks for a click before any frame.
 */
function preparePlayback(): void {
  if (media.playback) return;
  let ctx: AudioContext;
  try {
    ctx = new AudioContext({ sampleRate: SAMPLE_RATE });
  } catch {
    return;
  }
  media.playback = ctx;
  if (audioRuns()) return;
  setBlocked(true);
  void Promise.allSettled([ctx.resume(), media.mic?.ctx.resume()]).then(() => {
    if (media.playback === ctx) setBlocked(!audioRuns());
  });
}

// ---------------------------------------------------------------- messages

function onBinary(data: ArrayBuffer): void {
  media.bytesIn += data.byteLength;
  if (data.byteLength < 2) return;
  const bytes = new Uint8Array(data);
  const payload = bytes.subarray(1);
  switch (bytes[0]) {
    case FRAME_AUDIO:
      if (call.transport !== 'p2p') playRelayAudio(payload);
      break;
    case 2:
      if (!linkVideoShows()) call.callbacks?.onRemoteVideoFrame?.(payload);
      break;
    case 3:
      if (!linkVideoShows()) pushRelayVideo(payload);
      break;
  }
}

/**
 * Whether the link's video is what the view shows, so relay frames are not drawn over it. A link
 * track that has ended (its connection closed without a state change reaching this side) is let
 * go; a muted one (no packets coming) leaves the view to the relay until it unmutes.
 */
function linkVideoShows(): boolean {
  const track = call.remoteVideo;
  if (!call.remoteVideoTrack || !track) return false;
  if (track.readyState === 'ended') {
    call.remoteVideoTrack = false;
    call.remoteVideo = null;
    call.callbacks?.onRemoteVideoTrack?.(null);
    return false;
  }
  return !track.muted;
}

function onText(text: string, gen: number): void {
  let m: unknown;
  try {
    m = JSON.parse(text);
  } catch {
    return;
  }
  if (!m || typeof m !== 'object' || Array.isArray(m)) return;
  const msg = m as { type?: unknown; [k: string]: unknown };
  switch (msg.type) {
    case 'codec-hello':
      call.peerVp8 = Array.isArray(msg['video']) && msg['video'].includes('vp8');
      sendCodecHello();
      break;
    case 'p2p-hello':
    case 'offer':
    case 'answer':
    case 'ice-candidate':
      call.link?.handleSignal(msg);
      break;
    case 'peer-joined':
      call.peerPresent = true;
      call.callbacks?.onPeerJoined?.();
      sendCodecHello();
      tryP2p(gen);
      break;
    case 'peer-left':
      call.peerPresent = false;
      call.callbacks?.onPeerLeft?.();
      stopRelayVideo();
      call.peerVp8 = false;
      call.codecHelloSent = false;
      call.callbacks?.onRemoteVideoActive?.(false);
      closeLink();
      break;
    case 'pong':
      if (typeof msg['t'] === 'number' && Number.isFinite(msg['t'])) media.rtt = Math.max(0, Date.now() - msg['t']);
      break;
  }
}

/** One statistics report from the figures gathered since the last one. */
export function statsReport(
  rtt: number | null,
  bytes: number,
  now: number,
  last: { t: number; bytes: number } | null,
): NetworkStats {
  const elapsed = last ? now - last.t : 0;
  const bitrate = last && elapsed > 0 ? Math.round(((bytes - last.bytes) * 8) / elapsed) : null;
  return { rttMs: rtt, lossPercent: null, bitrateKbps: bitrate, quality: qualityOf(rtt) };
}

function startStats(gen: number): void {
  media.bytesIn = 0;
  media.lastSample = null;
  media.rtt = null;
  media.statsTimer = setInterval(() => {
    if (gen !== call.generation) return;
    sendJson({ type: 'ping', t: Date.now() });
    const report = call.callbacks?.onNetworkStats;
    if (!report) return;
    const now = Date.now();
    report(statsReport(media.rtt, media.bytesIn, now, media.lastSample));
    media.lastSample = { t: now, bytes: media.bytesIn };
  }, STATS_MS);
}

// ---------------------------------------------------------------- join and leave

async function openMic(gen: number): Promise<Mic | null> {
  let stream: MediaStream;
  try {
    stream = await navigator.mediaDevices.getUserMedia({ audio: true });
  } catch {
    return null;
  }
  let mic: Mic;
  let ctx: AudioContext | null = null;
  try {
    ctx = new AudioContext({ sampleRate: SAMPLE_RATE });
    if (ctx.state === 'suspended') void ctx.resume().catch(() => {});
    mic = { stream, ctx, nodes: [], chunker: new FrameChunker() };
    const source = ctx.createMediaStreamSource(stream);
    const capture = ctx.createScriptProcessor(BLOCK_SAMPLES, 1, 1);
    const silent = ctx.createGain();
    silent.gain.value = 0;
    capture.onaudioprocess = (e) => {
      if (gen !== call.generation || !mic.chunker || !call.peerPresent || call.muted || call.transport !== 'relay')
        return;
      const block = new Float32Array(e.inputBuffer.getChannelData(0));
      for (const frame of mic.chunker.push(block)) sendFrame(FRAME_AUDIO, new Uint8Array(floatToPcm16(frame)));
    };
    source.connect(capture).connect(silent).connect(ctx.destination);
    mic.nodes = [source, capture, silent];
  } catch {
    // A platform without the capture nodes: the stream is released like a refusal.
    stream.getTracks().forEach((t) => t.stop());
    void ctx?.close().catch(() => {});
    return null;
  }
  return mic;
}

export interface JoinOptions {
  forceRelay?: boolean;
}

/** Starts a call; true when the signalling socket was opened. */
export async function joinVoiceCall(
  channel: string,
  callbacks: CallCallbacks,
  options: JoinOptions = {},
): Promise<boolean> {
  leaveVoiceCall();
  const gen = ++call.generation;
  call.forceRelay = options.forceRelay ?? isRelayOnly();
  call.attempts = 0;
  call.callbacks = callbacks;
  let mic: Mic | null;
  try {
    mic = await openMic(gen);
  } catch {
    mic = null;
  }
  if (gen !== call.generation) {
    if (mic) {
      media.mic = mic;
      stopMic();
    }
    return false;
  }
  if (!mic) {
    call.callbacks = null;
    callbacks.onError?.(MIC_REFUSED);
    return false;
  }
  media.mic = mic;
  let socket: WebSocket;
  try {
    socket = new WebSocket(wsUrl(signalPath(channel)), wsProtocols());
  } catch {
    // The constructor's message may quote the address and its token: never shown.
    leaveVoiceCall();
    callbacks.onError?.(CONNECT_FAILED);
    return false;
  }
  socket.binaryType = 'arraybuffer';
  call.socket = socket;
  socket.onopen = () => {
    if (gen !== call.generation) return;
    call.callbacks?.onJoined?.();
    startStats(gen);
    preparePlayback();
  };
  socket.onmessage = (e: MessageEvent) => {
    if (gen !== call.generation) return;
    if (typeof e.data === 'string') onText(e.data, gen);
    else if (e.data instanceof ArrayBuffer) onBinary(e.data);
  };
  socket.onerror = () => {
    if (gen === call.generation) call.callbacks?.onError?.(SIGNAL_FAILED);
  };
  socket.onclose = () => {
    if (gen !== call.generation || call.socket !== socket) return;
    const cb = call.callbacks;
    leaveVoiceCall();
    cb?.onLeft?.();
  };
  return true;
}

export function leaveVoiceCall(): void {
  call.generation++;
  stopCallScreenShare();
  stopRelayVideo();
  call.peerVp8 = false;
  call.codecHelloSent = false;
  closeLink();
  call.attempts = 0;
  if (media.statsTimer !== null) clearInterval(media.statsTimer);
  media.statsTimer = null;
  const s = call.socket;
  call.socket = null;
  if (s) {
    s.onopen = s.onmessage = s.onclose = s.onerror = null;
    try {
      s.close(1000);
    } catch {
      // already closed
    }
  }
  stopMic();
  const pb = media.playback;
  media.playback = null;
  media.nextStart = undefined;
  if (pb) void pb.close().catch(() => {});
  setBlocked(false);
  call.peerPresent = false;
  call.muted = false;
  call.forceRelay = false;
  call.callbacks = null;
}

export function setCallMuted(muted: boolean): void {
  call.muted = muted;
  media.mic?.stream.getAudioTracks().forEach((t) => (t.enabled = !muted));
}

export function getCallMicStream(): MediaStream | null {
  return media.mic?.stream ?? null;
}

/** Retries playback (and the microphone's capture) after the user's click. */
export async function resumeCallAudio(): Promise<void> {
  const a = media.remoteAudio;
  let played = true;
  if (a) {
    try {
      await a.play();
    } catch {
      played = false;
    }
  }
  if (!media.playback && call.socket) {
    try {
      media.playback = new AudioContext({ sampleRate: SAMPLE_RATE });
    } catch {
      // no playback context: only the element can play
    }
  }
  await Promise.allSettled([media.playback?.resume(), media.mic?.ctx.resume()]);
  setBlocked(!played || (!a && !audioRuns()));
}
