// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { createSlotMixer, encodeWav, floatToPcm16, FrameChunker, pcm16ToFloat, rms, type MixerContext } from './engine';

/** A fake AudioContext recording every scheduled source. */
function fakeContext(state = 'running') {
  const started: Array<{ when: number; length: number; gain: number }> = [];
  const ctx = {
    state,
    currentTime: 0,
    destination: {},
    closed: 0,
    createBuffer: (_c: number, length: number) => ({ length, duration: length / 16000, copyToChannel: () => {} }),
    createBufferSource() {
      const src = {
        buffer: null as { length: number } | null,
        gainNode: null as { gain: { value: number } } | null,
        connect: (g: { gain: { value: number } }) => (src.gainNode = g),
        start: (when: number) => started.push({ when, length: src.buffer!.length, gain: src.gainNode!.gain.value }),
      };
      return src;
    },
    createGain: () => ({ gain: { value: 1 }, connect: () => {} }),
    createDynamicsCompressor: () => ({
      threshold: { value: 0 },
      ratio: { value: 0 },
      knee: { value: 0 },
      attack: { value: 0 },
      release: { value: 0 },
      connect: () => {},
    }),
    resume: vi.fn(async () => {
      ctx.state = 'running';
    }),
    close: vi.fn(async () => {
      ctx.closed++;
      ctx.state = 'closed';
    }),
  };
  return { ctx, started };
}

const frame = (slot: number, bytes: number) => {
  const b = new Uint8Array(bytes);
  b[0] = slot;
  return b.buffer;
};

describe('PCM conversions and level', () => {
  it.each([
    [0.25, 8191, 8192],
    [-0.25, -8192, -8192],
    [1.5, 32767, 32767],
    [-1, -32768, -32767],
  ])('%s → network %s, WAV %s', (x, net, wav) => {
    expect(new Int16Array(floatToPcm16(new Float32Array([x])))[0]).toBe(net);
    expect(new DataView(encodeWav([new Float32Array([x])], 16000)).getInt16(44, true)).toBe(wav);
  });

  it('reads PCM16 LE back divided by 32768', () => {
    const pcm = floatToPcm16(new Float32Array([-1, 0.5]));
    expect([...pcm16ToFloat(new DataView(pcm), 0, 2)]).toEqual([-1, 16383 / 32768]);
  });

  it('rms of a square wave is its amplitude', () => {
    expect(rms(new Float32Array([0.5, -0.5, 0.5, -0.5]))).toBeCloseTo(0.5);
    expect(rms(new Float32Array(0))).toBe(0);
  });
});

describe('WAV encoder', () => {
  it('0 samples give a 44-byte header-only file', () => {
    const v = new DataView(encodeWav([], 22050));
    expect(v.byteLength).toBe(44);
    const tag = (at: number) => String.fromCharCode(...new Uint8Array(v.buffer, at, 4));
    expect([tag(0), tag(8), tag(12), tag(36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect([v.getUint32(4, true), v.getUint32(24, true), v.getUint32(28, true), v.getUint32(40, true)]).toEqual([
      36, 22050, 44100, 0,
    ]);
  });
});

describe('FrameChunker', () => {
  it('cuts frames at pushes 4 and 7 of 512-sample blocks, keeping split blocks in order', () => {
    const c = new FrameChunker();
    const cuts: number[] = [];
    let k = 0;
    for (let i = 1; i <= 7; i++) {
      const block = new Float32Array(512).map(() => k++);
      const frames = c.push(block);
      if (frames.length) cuts.push(i);
      for (const f of frames) expect(f.length).toBe(1600);
      if (i === 7) expect(frames[0]![0]).toBe(1600);
    }
    expect(cuts).toEqual([4, 7]);
    c.reset();
    expect(c.push(new Float32Array(1599))).toEqual([]);
  });
});

describe('slot mixer', () => {
  function mixer(state = 'running', extra: Partial<Parameters<typeof createSlotMixer>[0]> = {}) {
    const f = fakeContext(state);
    const m = createSlotMixer({ maxSlots: 8, createContext: () => f.ctx as unknown as MixerContext, ...extra });
    return { ...f, m };
  }

  it('plays a 3201-byte slot-1 frame as 1600 samples and refuses malformed or out-of-range frames', () => {
    const { m, started } = mixer('running', { getVolume: () => 0.3 });
    expect(m.pushFrame(frame(1, 3201))).toBe(true);
    expect(started).toEqual([{ when: 0.15, length: 1600, gain: 0.3 }]);
    for (const bad of [frame(1, 3200), frame(1, 2), frame(0, 3201), frame(9, 3201)])
      expect(m.pushFrame(bad)).toBe(false);
    expect(started).toHaveLength(1);
  });

  it('schedules back to back, drops past 0.6 s ahead and restarts 150 ms ahead while earlier frames play', () => {
    const { m, ctx, started } = mixer();
    for (let i = 0; i < 6; i++) m.pushFrame(frame(2, 3201));
    // +0.150, +0.250, … +0.650 would be 0.65 − 0 > 0.6: the sixth is dropped.
    expect(started.map((s) => +s.when.toFixed(3))).toEqual([0.15, 0.25, 0.35, 0.45, 0.55]);
    expect(m.pushFrame(frame(2, 3201))).toBe(true); // after the drop: now + 0.150 again
    expect(+started[5]!.when.toFixed(3)).toBe(0.15);
    ctx.currentTime = 1;
    m.pushFrame(frame(3, 3201));
    expect(started[6]!.when).toBeCloseTo(1.15);
  });

  it('a suspended context reports blocked once; a resume reports unblocked once', async () => {
    const onBlocked = vi.fn();
    const { m, started } = mixer('suspended', { onBlocked });
    expect(m.pushFrame(frame(1, 3201))).toBe(false);
    expect(m.pushFrame(frame(1, 3201))).toBe(false);
    expect(onBlocked.mock.calls).toEqual([[true]]);
    m.resume();
    await Promise.resolve();
    await Promise.resolve();
    expect(onBlocked.mock.calls).toEqual([[true], [false]]);
    expect(m.blocked).toBe(false);
    expect(m.pushFrame(frame(1, 3201))).toBe(true);
    expect(started).toHaveLength(1);
  });

  it('speaking ends 500 ms after the last frame; dispose acts once and silences the timers', () => {
    vi.useFakeTimers();
    try {
      const onSpeaking = vi.fn();
      const { m, ctx } = mixer('running', { onSpeaking });
      m.pushFrame(frame(3, 3201));
      vi.advanceTimersByTime(400);
      m.pushFrame(frame(3, 3201));
      vi.advanceTimersByTime(499);
      expect(onSpeaking.mock.calls).toEqual([[3, true]]);
      vi.advanceTimersByTime(1);
      expect(onSpeaking.mock.calls).toEqual([
        [3, true],
        [3, false],
      ]);
      m.pushFrame(frame(4, 3201));
      m.dispose();
      m.dispose();
      vi.advanceTimersByTime(1000);
      expect(onSpeaking.mock.calls).toHaveLength(3);
      expect(ctx.close).toHaveBeenCalledTimes(1);
      expect(m.pushFrame(frame(4, 3201))).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a context that cannot be created fails the frame and is tried again', () => {
    const f = fakeContext();
    let fail = true;
    const m = createSlotMixer({
      maxSlots: 2,
      createContext: () => {
        if (fail) throw new Error('no audio');
        return f.ctx as unknown as MixerContext;
      },
    });
    expect(m.pushFrame(frame(1, 3201))).toBe(false);
    fail = false;
    expect(m.pushFrame(frame(1, 3201))).toBe(true);
  });
});
