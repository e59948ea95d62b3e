// The one call of the voice page: module-wide state shared by the transport and screen sharing.
// Every join and leave raises `generation`; late results of an older call compare it and stop.

import type { PeerConnector } from './peer';

export type AudioTransport = 'relay' | 'p2p';
export type Quality = 'good' | 'fair' | 'poor' | 'unknown';

export interface NetworkStats {
  rttMs: number | null;
  lossPercent: number | null;
  bitrateKbps: number | null;
  quality: Quality;
}

export interface CallCallbacks {
  onJoined?(): void;
  onLeft?(): void;
  onError?(text: string): void;
  onPeerJoined?(): void;
  onPeerLeft?(): void;
  onTransportChanged?(t: AudioTransport): void;
  onNetworkStats?(s: NetworkStats): void;
  onAudioBlocked?(blocked: boolean): void;
  onRemoteVideoTrack?(track: MediaStreamTrack | null): void;
  onRemoteVideoFrame?(jpeg: Uint8Array): void;
  onRemoteVideoActive?(active: boolean): void;
}

export const FRAME_AUDIO = 1;
export const FRAME_JPEG = 2;
export const FRAME_VP8 = 3;

export const call = {
  generation: 0,
  socket: null as WebSocket | null,
  callbacks: null as CallCallbacks | null,
  forceRelay: false,
  peerPresent: false,
  muted: false,
  transport: 'relay' as AudioTransport,
  attempts: 0,
  link: null as PeerConnector | null,
  peerVp8: false,
  codecHelloSent: false,
  remoteVideoTrack: false,
  /** The link's video track while `remoteVideoTrack`. */
  remoteVideo: null as MediaStreamTrack | null,
};

/** Sends one binary frame (type byte, payload) while the socket is open; true when sent. */
export function sendFrame(type: number, payload: Uint8Array): boolean {
  const s = call.socket;
  if (!s || s.readyState !== 1) return false;
  const out = new Uint8Array(payload.byteLength + 1);
  out[0] = type;
  out.set(payload, 1);
  try {
    s.send(out);
    return true;
  } catch {
    return false;
  }
}
