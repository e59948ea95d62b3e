// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { MAX_SDP_CHARS, PeerConnector } from './peer';
import {
  assessmentIdOf,
  encodeWithinTiers,
  fitEdge,
  JPEG_MAX_BYTES,
  RelayVideoDecoder,
  SEND_BUDGET_BYTES,
  SendBudget,
  vp8Packet,
  type DecoderLike,
} from './share';
import { qualityOf, signalPath, statsReport } from './transport';

describe('network figures', () => {
  it.each([
    [null, 'unknown'],
    [0, 'good'],
    [99, 'good'],
    [100, 'fair'],
    [299, 'fair'],
    [300, 'poor'],
  ] as const)('a round trip of %s ms is %s', (rtt, quality) => {
    expect(qualityOf(rtt)).toBe(quality);
    expect(statsReport(rtt, 0, 0, null).quality).toBe(quality);
  });

  it('reports the bitrate of the bytes since the last report, none for the first', () => {
    expect(statsReport(50, 1000, 2000, null)).toEqual({
      rttMs: 50,
      lossPercent: null,
      bitrateKbps: null,
      quality: 'good',
    });
    // 25 000 bytes in 2000 ms = 100 kbit/s
    expect(statsReport(50, 26_000, 4000, { t: 2000, bytes: 1000 }).bitrateKbps).toBe(100);
  });

  it('keeps a channel one path segment', () => {
    expect(signalPath('order_7')).toBe('/ws/signal/order_7');
    expect(signalPath('../x')).toBe('/ws/signal/..%2Fx');
    expect(signalPath('a#b?c')).toBe('/ws/signal/a%23b%3Fc');
  });
});

// A connection that records what the link does with it.
function fakeConnection(state: RTCSignalingState) {
  const log: string[] = [];
  const pc = {
    signalingState: state,
    connectionState: 'new',
    localDescription: null as RTCSessionDescriptionInit | null,
    onicecandidate: null,
    ontrack: null,
    onnegotiationneeded: null,
    onconnectionstatechange: null,
    addTrack: () => ({}),
    getTransceivers: () => [],
    async setRemoteDescription(d: RTCSessionDescriptionInit) {
      log.push(`remote ${d.type}`);
      pc.signalingState = d.type === 'offer' ? 'have-remote-offer' : 'stable';
    },
    async setLocalDescription() {
      const type = pc.signalingState === 'have-remote-offer' ? 'answer' : 'offer';
      pc.localDescription = { type, sdp: `local ${type}` };
      pc.signalingState = type === 'answer' ? 'stable' : 'have-local-offer';
      log.push(`local ${type}`);
    },
    async addIceCandidate(c: RTCIceCandidateInit) {
      log.push(`candidate ${c.candidate}`);
    },
    close: () => log.push('close'),
  };
  return { pc, log };
}

function linkWith(state: RTCSignalingState, remoteNonce: number | null) {
  const { pc, log } = fakeConnection(state);
  const sent: Array<{ type: string }> = [];
  const link = new PeerConnector({
    nonce: 500,
    sendSignal: (m) => sent.push(m),
    createConnection: () => pc as unknown as RTCPeerConnection,
  });
  link.start(null);
  if (remoteNonce !== null) link.handleSignal({ type: 'p2p-hello', nonce: remoteNonce });
  return { link, log, sent };
}

const description = (type: string, sdp = 'v=0') => ({ type, sdp: JSON.stringify({ type, sdp }) });

describe('PeerConnector.handleSignal', () => {
  it.each([
    // who, signalling state, message, what the link applies, answer sent
    ['polite', 'stable', 'offer', ['remote offer', 'local answer'], true],
    ['impolite', 'stable', 'offer', ['remote offer', 'local answer'], true],
    ['polite', 'have-local-offer', 'offer', ['remote offer', 'local answer'], true],
    ['impolite', 'have-local-offer', 'offer', [], false],
    ['polite', 'stable', 'answer', ['remote answer'], false],
    ['impolite', 'have-local-offer', 'answer', ['remote answer'], false],
    ['polite', 'have-local-offer', 'answer', ['remote answer'], false],
  ] as const)('%s side in %s takes an %s: %j', async (who, state, type, applied, answered) => {
    const { link, log, sent } = linkWith(state, who === 'polite' ? 900 : 100);
    expect(link.polite).toBe(who === 'polite');
    expect(link.handleSignal(description(type))).toBe(true);
    await link.idle();
    expect(log).toEqual(applied);
    expect(sent.some((m) => m.type === 'answer')).toBe(answered);
  });

  it('counts as impolite until the other nonce arrives, and takes the first nonce only', () => {
    const { link } = linkWith('stable', null);
    expect(link.polite).toBe(false);
    link.handleSignal({ type: 'p2p-hello', nonce: 900 });
    link.handleSignal({ type: 'p2p-hello', nonce: 1 });
    expect(link.polite).toBe(true);
  });

  it.each([
    ['a description of another type', { type: 'offer', sdp: JSON.stringify({ type: 'answer', sdp: 'v=0' }) }],
    ['an sdp that is not text', { type: 'offer', sdp: { type: 'offer', sdp: 'v=0' } }],
    ['an sdp over 256 KiB', { type: 'offer', sdp: JSON.stringify({ type: 'offer', sdp: 'x'.repeat(MAX_SDP_CHARS) }) }],
    ['an sdp that is not JSON', { type: 'answer', sdp: '{' }],
    ['a candidate that is not text', { type: 'ice-candidate', candidate: { candidate: 'c' } }],
  ])('ignores %s', async (_, message) => {
    const { link, log, sent } = linkWith('stable', 900);
    expect(link.handleSignal(message)).toBe(true);
    await link.idle();
    expect(log).toEqual([]);
    expect(sent.map((m) => m.type)).toEqual(['p2p-hello']);
  });

  it('ignores nonces out of range and answers false for other messages', () => {
    const { link } = linkWith('stable', null);
    for (const nonce of [-1, 2147483647, 1.5, '900']) link.handleSignal({ type: 'p2p-hello', nonce });
    expect(link.polite).toBe(false);
    expect(link.handleSignal({ type: 'pong', t: 1 })).toBe(false);
  });

  it('adds candidates in order behind the description', async () => {
    const { link, log } = linkWith('stable', 900);
    link.handleSignal(description('offer'));
    link.handleSignal({ type: 'ice-candidate', candidate: JSON.stringify({ candidate: 'c1' }) });
    await link.idle();
    expect(log).toEqual(['remote offer', 'local answer', 'candidate c1']);
  });
});

describe('SendBudget', () => {
  it.each([
    [0, false],
    [-5, false],
    [Number.NaN, false],
    [SEND_BUDGET_BYTES, true],
    [SEND_BUDGET_BYTES + 1, false],
  ])('a first packet of %s bytes: %s', (size, ok) => {
    expect(new SendBudget().tryConsume(size, 0)).toBe(ok);
  });

  it('refuses one byte over the limit within the window and accepts once it slides', () => {
    const b = new SendBudget();
    expect(b.tryConsume(SEND_BUDGET_BYTES - 10, 0)).toBe(true);
    expect(b.tryConsume(10, 500)).toBe(true);
    expect(b.tryConsume(1, 999)).toBe(false);
    expect(b.tryConsume(SEND_BUDGET_BYTES - 10, 1000)).toBe(true); // the first entry left the window
  });
});

describe('RelayVideoDecoder', () => {
  function decoder() {
    const decoded: Array<{ type: string; timestamp: number; bytes: number }> = [];
    const fake: DecoderLike = {
      state: 'configured',
      configure: () => {},
      close: () => {},
      decode: (c) => void decoded.push(c as unknown as { type: string; timestamp: number; bytes: number }),
    };
    const d = new RelayVideoDecoder(
      () => {},
      () => fake,
      (init) =>
        ({
          type: init.type,
          timestamp: init.timestamp,
          bytes: (init.data as Uint8Array).byteLength,
        }) as unknown as EncodedVideoChunk,
    );
    return { d, decoded };
  }

  it.each([
    ['9 bytes', new Uint8Array(9).fill(1), 0, 0],
    ['a delta before any key frame', vp8Packet(false, 10, new Uint8Array([1, 2])), 1, 1],
  ])('drops %s', (_, packet, received, dropped) => {
    const { d, decoded } = decoder();
    d.push(packet);
    expect(decoded).toEqual([]);
    expect([d.received, d.dropped]).toEqual([received, dropped]);
  });

  it('decodes a key frame, then deltas, with the packet timestamp', () => {
    const { d, decoded } = decoder();
    d.push(vp8Packet(false, 1, new Uint8Array([9])));
    d.push(vp8Packet(true, 2000.5, new Uint8Array([1, 2, 3])));
    d.push(vp8Packet(false, 2033, new Uint8Array([4])));
    expect(decoded).toEqual([
      { type: 'key', timestamp: 2000.5, bytes: 3 },
      { type: 'delta', timestamp: 2033, bytes: 1 },
    ]);
  });
});

describe('JPEG tiers', () => {
  it.each([
    [1920, 1080, 960, { width: 960, height: 540 }],
    [640, 360, 960, { width: 640, height: 360 }], // never enlarged
    [100000, 1, 640, { width: 640, height: 1 }], // at least 1 pixel
  ])('%s×%s fits %s as %j', (w, h, edge, size) => {
    expect(fitEdge(w, h, edge)).toEqual(size);
  });

  it('takes the first tier within the budget', async () => {
    const asked: string[] = [];
    const blob = await encodeWithinTiers(1920, 1080, async (w, h, q) => {
      asked.push(`${w}x${h}@${q}`);
      return new Blob([new Uint8Array(q > 0.3 ? JPEG_MAX_BYTES + 1 : JPEG_MAX_BYTES)]);
    });
    expect(blob?.size).toBe(JPEG_MAX_BYTES);
    expect(asked).toEqual(['960x540@0.55', '960x540@0.38', '800x450@0.3']);
  });

  it('drops a frame too big even at the last tier', async () => {
    const asked: number[] = [];
    const blob = await encodeWithinTiers(1920, 1080, async (w) => {
      asked.push(w);
      return new Blob([new Uint8Array(JPEG_MAX_BYTES + 1)]);
    });
    expect(blob).toBeNull();
    expect(asked).toEqual([960, 960, 800, 640]);
  });
});

describe('assessment channels', () => {
  it.each([
    ['velq_assessment_42', 42],
    ['velq_assessment_1', 1],
    ['velq_assessment_42abc', null],
    ['velq_assessment_1e3', null],
    ['velq_assessment_042', null],
    ['velq_assessment_', null],
    ['velq_assessment_0', null],
    ['xvelq_assessment_42', null],
  ])('%s → %s', (channel, id) => {
    expect(assessmentIdOf(channel)).toBe(id);
  });
});
