// The direct link of a call: one RTCPeerConnection negotiated over the signalling socket. Both
// sides may offer at once; the "p2p-hello" nonces decide which side yields (the smaller nonce is
// the polite one and takes the other's offer; until it knows the other's nonce a side counts as
// impolite). Peer messages are checked before use: a description must match its message type and
// stay within 256 KiB, a candidate must be a text, a nonce a whole number in range.
//
//   const link = new PeerConnector({ sendSignal: (m) => socket.send(JSON.stringify(m)), onConnected, onClosed });
//   link.start(micTrack);
//   link.handleSignal(message);   // true for the P2P messages
//   link.close();

export const MAX_NONCE = 2147483646;
export const MAX_SDP_CHARS = 256 * 1024;
export const AUDIO_MAX_BITRATE = 128_000;
export const VIDEO_MAX_BITRATE = 6_000_000;
export const VIDEO_MAX_FRAMERATE = 60;
const CODEC_ORDER = ['video/H264', 'video/VP8', 'video/VP9'];

export type SignalMessage =
  | { type: 'p2p-hello'; nonce: number }
  | { type: 'offer' | 'answer'; sdp: string }
  | { type: 'ice-candidate'; candidate: string };

export interface PeerConnectorOptions {
  sendSignal(message: SignalMessage): void;
  onRemoteVideoTrack?(track: MediaStreamTrack | null): void;
  onRemoteAudioStream?(stream: MediaStream): void;
  onStateChange?(state: RTCPeerConnectionState): void;
  onConnected?(): void;
  onClosed?(reason: 'failed' | 'closed'): void;
  iceServers?: RTCIceServer[];
  iceTransportPolicy?: RTCIceTransportPolicy;
  /** Creates the connection (tests hand in a fake). */
  createConnection?(config: RTCConfiguration): RTCPeerConnection;
  /** This link's nonce (random by default). */
  nonce?: number;
}

export const isNonce = (v: unknown): v is number =>
  typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= MAX_NONCE;

/** The session description of an "offer"/"answer" message, or null when it does not check out. */
export function parseDescription(type: string, sdp: unknown): RTCSessionDescriptionInit | null {
  if (typeof sdp !== 'string' || sdp.length > MAX_SDP_CHARS) return null;
  let d: unknown;
  try {
    d = JSON.parse(sdp);
  } catch {
    return null;
  }
  if (!d || typeof d !== 'object') return null;
  const r = d as Record<string, unknown>;
  if (r['type'] !== type || typeof r['sdp'] !== 'string') return null;
  return { type: type as RTCSdpType, sdp: r['sdp'] };
}

function parseCandidate(text: unknown): RTCIceCandidateInit | null {
  if (typeof text !== 'string' || text.length > MAX_SDP_CHARS) return null;
  try {
    const c: unknown = JSON.parse(text);
    return c && typeof c === 'object' ? (c as RTCIceCandidateInit) : null;
  } catch {
    return null;
  }
}

async function limitSender(sender: RTCRtpSender, bitrate: number, video: boolean): Promise<void> {
  try {
    const p = sender.getParameters();
    if (!p.encodings || p.encodings.length === 0) p.encodings = [{}];
    for (const e of p.encodings) {
      e.maxBitrate = bitrate;
      if (video) e.maxFramerate = VIDEO_MAX_FRAMERATE;
    }
    if (video)
      (p as RTCRtpSendParameters & { degradationPreference?: string }).degradationPreference = 'maintain-resolution';
    await sender.setParameters(p);
  } catch {
    // a sender that refuses the limits sends with its defaults
  }
}

function orderCodecs(transceiver: RTCRtpTransceiver | undefined): void {
  try {
    const caps = typeof RTCRtpSender !== 'undefined' ? RTCRtpSender.getCapabilities?.('video') : null;
    if (!transceiver || !caps) return;
    const rank = (mime: string) => {
      const i = CODEC_ORDER.indexOf(mime);
      return i < 0 ? CODEC_ORDER.length : i;
    };
    const codecs = caps.codecs
      .map((c, i) => ({ c, i }))
      .sort((a, b) => rank(a.c.mimeType) - rank(b.c.mimeType) || a.i - b.i)
      .map((x) => x.c);
    transceiver.setCodecPreferences(codecs);
  } catch {
    // the platform's order stays
  }
}

export class PeerConnector {
  readonly nonce: number;
  private remoteNonce: number | null = null;
  private pc: RTCPeerConnection | null = null;
  private closed = false;
  private makingOffer = false;
  private applyingAnswer = false;
  private audioSender: RTCRtpSender | null = null;
  private videoSender: RTCRtpSender | null = null;
  private work: Promise<void> = Promise.resolve();

  constructor(private readonly opts: PeerConnectorOptions) {
    this.nonce = opts.nonce ?? Math.floor(Math.random() * (MAX_NONCE + 1));
  }

  get connectionState(): RTCPeerConnectionState {
    return this.pc?.connectionState ?? 'new';
  }
  get isClosed(): boolean {
    return this.closed;
  }
  /** True when this side yields in an offer collision. */
  get polite(): boolean {
    return this.remoteNonce !== null && this.nonce < this.remoteNonce;
  }

  start(audio: MediaStreamTrack | null): void {
    if (this.closed || this.pc) return;
    const config: RTCConfiguration = { iceServers: this.opts.iceServers ?? [], bundlePolicy: 'max-bundle' };
    if (this.opts.iceTransportPolicy) config.iceTransportPolicy = this.opts.iceTransportPolicy;
    const pc = this.opts.createConnection ? this.opts.createConnection(config) : new RTCPeerConnection(config);
    this.pc = pc;
    pc.onicecandidate = (e) => {
      if (e.candidate) this.opts.sendSignal({ type: 'ice-candidate', candidate: JSON.stringify(e.candidate.toJSON()) });
    };
    pc.ontrack = (e) => {
      if (e.track.kind === 'video') this.opts.onRemoteVideoTrack?.(e.track);
      else if (e.track.kind === 'audio') this.opts.onRemoteAudioStream?.(e.streams[0] ?? new MediaStream([e.track]));
    };
    pc.onnegotiationneeded = () => void this.negotiate();
    pc.onconnectionstatechange = () => {
      const s = pc.connectionState;
      this.opts.onStateChange?.(s);
      if (s === 'connected') {
        if (this.audioSender) void limitSender(this.audioSender, AUDIO_MAX_BITRATE, false);
        if (this.videoSender) void limitSender(this.videoSender, VIDEO_MAX_BITRATE, true);
        this.opts.onConnected?.();
      } else if (s === 'failed') this.opts.onClosed?.('failed');
    };
    if (audio) {
      this.audioSender = pc.addTrack(audio, new MediaStream([audio]));
      void limitSender(this.audioSender, AUDIO_MAX_BITRATE, false);
    }
    this.opts.sendSignal({ type: 'p2p-hello', nonce: this.nonce });
  }

  private async negotiate(): Promise<void> {
    const pc = this.pc;
    if (!pc || this.closed) return;
    try {
      this.makingOffer = true;
      await pc.setLocalDescription();
      if (this.closed || !pc.localDescription) return;
      this.opts.sendSignal({
        type: 'offer',
        sdp: JSON.stringify({ type: pc.localDescription.type, sdp: pc.localDescription.sdp }),
      });
    } catch {
      // a failed offer leaves the link to its limits
    } finally {
      this.makingOffer = false;
    }
  }

  /** Takes a peer message; answers whether it was a P2P one. Its work runs in order behind earlier messages. */
  handleSignal(message: { type?: unknown; [k: string]: unknown }): boolean {
    const type = message.type;
    if (type === 'p2p-hello') {
      if (this.remoteNonce === null && isNonce(message['nonce'])) this.remoteNonce = message['nonce'];
      return true;
    }
    if (type === 'offer' || type === 'answer') {
      const desc = parseDescription(type, message['sdp']);
      if (desc) this.work = this.work.then(() => this.applyDescription(desc));
      return true;
    }
    if (type === 'ice-candidate') {
      const c = parseCandidate(message['candidate']);
      if (c) this.work = this.work.then(() => this.addCandidate(c));
      return true;
    }
    return false;
  }

  /** Resolves when every message taken so far has been applied. */
  idle(): Promise<void> {
    return this.work;
  }

  private async applyDescription(desc: RTCSessionDescriptionInit): Promise<void> {
    const pc = this.pc;
    if (!pc || this.closed) return;
    const ready = !this.makingOffer && (pc.signalingState === 'stable' || this.applyingAnswer);
    if (desc.type === 'offer' && !ready && !this.polite) return;
    try {
      this.applyingAnswer = desc.type === 'answer';
      await pc.setRemoteDescription(desc);
      this.applyingAnswer = false;
      if (desc.type !== 'offer' || this.closed) return;
      await pc.setLocalDescription();
      if (this.closed || !pc.localDescription) return;
      this.opts.sendSignal({
        type: 'answer',
        sdp: JSON.stringify({ type: pc.localDescription.type, sdp: pc.localDescription.sdp }),
      });
    } catch {
      this.applyingAnswer = false;
    }
  }

  private async addCandidate(c: RTCIceCandidateInit): Promise<void> {
    if (!this.pc || this.closed) return;
    try {
      await this.pc.addIceCandidate(c);
    } catch {
      // a candidate the connection cannot use
    }
  }

  attachScreen(track: MediaStreamTrack, hint: string): boolean {
    const pc = this.pc;
    if (!pc || this.closed) return false;
    try {
      track.contentHint = hint;
    } catch {
      // hint not supported
    }
    try {
      const sender = pc.addTrack(track, new MediaStream([track]));
      this.videoSender = sender;
      orderCodecs(pc.getTransceivers().find((t) => t.sender === sender));
      void limitSender(sender, VIDEO_MAX_BITRATE, true);
      return true;
    } catch {
      return false;
    }
  }

  detachScreen(): void {
    const sender = this.videoSender;
    this.videoSender = null;
    if (!sender) return;
    try {
      sender.track?.stop();
      if (this.pc && !this.closed) this.pc.removeTrack(sender);
    } catch {
      // already gone
    }
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    const pc = this.pc;
    if (pc) {
      pc.onicecandidate = pc.ontrack = pc.onnegotiationneeded = pc.onconnectionstatechange = null;
      try {
        pc.close();
      } catch {
        // already closed
      }
    }
    this.opts.onClosed?.('closed');
  }
}
