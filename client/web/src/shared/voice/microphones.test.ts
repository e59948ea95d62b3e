// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import {
  createChannelMic,
  createLiveHallMic,
  createPushToTalk,
  MIC_UNAVAILABLE,
  PTT_ASR_FAILED,
  type CaptureDeps,
} from './microphones';

/** A capture whose blocks the test feeds, 32 ms apart on an injected clock. */
function feeder(rate = 16000) {
  let t = 0;
  let sink: ((b: Float32Array) => void) | null = null;
  let grant: (() => void) | null = null;
  let manual = false;
  const tracks = { stopped: 0 };
  const capture: CaptureDeps = {
    getStream: () =>
      new Promise((res, rej) => {
        const s = { getTracks: () => [{ stop: () => tracks.stopped++ }] };
        if (f.refuse) rej(new Error('denied'));
        else if (manual) grant = () => res(s);
        else res(s);
      }),
    openGraph: async (_s, onBlock) => {
      sink = onBlock;
      return { rate, close: () => (sink = null) };
    },
    now: () => t,
  };
  const f = {
    capture,
    tracks,
    refuse: false,
    holdGrant: () => (manual = true),
    grant: () => grant?.(),
    /** Feeds n blocks of the level (a constant block has that rms). */
    feed(n: number, level: number) {
      for (let i = 0; i < n; i++) {
        t += 32;
        sink?.(new Float32Array(512).fill(level));
      }
    },
    get open() {
      return sink !== null;
    },
  };
  return f;
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('live hall microphone', () => {
  it('9 voiced blocks then silence end only at the 20 s limit, and are recognised', async () => {
    const f = feeder();
    const sent: number[] = [];
    const recognize = vi.fn(async () => ' 你好 ');
    const onText = vi.fn();
    const mic = createLiveHallMic({ send: (b) => (sent.push(b.byteLength), true), recognize, capture: f.capture });
    expect(await mic.start({ onText })).toBe(true);
    f.feed(9, 0.1);
    f.feed(600, 0); // 19.5 s in all
    expect(recognize).not.toHaveBeenCalled();
    f.feed(20, 0);
    await settle();
    expect(recognize).toHaveBeenCalledTimes(1);
    expect(onText).toHaveBeenCalledWith('你好');
    expect(new Set(sent)).toEqual(new Set([3200])); // bare PCM, no slot byte
  });

  it('20 s of silence is dropped; confirmed speech ends 1200 ms after its last voiced block', async () => {
    const f = feeder();
    const recognize = vi.fn(async () => 'x');
    const mic = createLiveHallMic({ send: () => false, recognize, capture: f.capture });
    await mic.start({ onText: () => {} });
    f.feed(630, 0);
    await settle();
    expect(recognize).not.toHaveBeenCalled();
    f.feed(10, 0.1); // 320 ms: confirmed
    f.feed(37, 0); // 1184 ms of silence
    expect(recognize).not.toHaveBeenCalled();
    f.feed(1, 0);
    await settle();
    expect(recognize).toHaveBeenCalledTimes(1);
  });

  it('runs one transcription at a time and keeps running after a recognition failure', async () => {
    const f = feeder();
    let release!: (t: string) => void;
    const recognize = vi
      .fn()
      .mockImplementationOnce(() => new Promise<string>((r) => (release = r)))
      .mockRejectedValueOnce(new Error('asr down'));
    const onText = vi.fn();
    const onError = vi.fn();
    const mic = createLiveHallMic({ send: () => true, recognize, capture: f.capture });
    await mic.start({ onText, onError });
    const utterance = () => (f.feed(10, 0.1), f.feed(38, 0));
    utterance();
    utterance(); // ends while the first is still being recognised: dropped
    expect(recognize).toHaveBeenCalledTimes(1);
    release('一');
    await settle();
    utterance();
    await settle();
    expect(onText.mock.calls).toEqual([['一']]);
    expect(onError).toHaveBeenCalledWith('语音识别不可用，AI 无法听到你说的内容');
    expect(mic.state()).toBe('on');
  });

  it('a context granted at 48 kHz is no failure: frames are resampled to 16 kHz, the WAV keeps the real rate', async () => {
    const f = feeder(48000);
    const sent: number[] = [];
    let wavRate = 0;
    const recognize = vi.fn(async (wav: Uint8Array) => ((wavRate = new DataView(wav.buffer).getUint32(24, true)), 'x'));
    const mic = createLiveHallMic({ send: (b) => (sent.push(b.byteLength), true), recognize, capture: f.capture });
    expect(await mic.start({ onText: () => {} })).toBe(true);
    f.feed(9, 0.1); // 9 × 512 at 48 kHz = 1536 samples at 16 kHz: no frame yet
    expect(sent).toEqual([]);
    f.feed(1, 0.1);
    expect(sent).toEqual([3200]);
    f.feed(40, 0);
    await settle();
    expect(wavRate).toBe(48000);
  });

  it('a refused microphone reports the text and goes back to off', async () => {
    const f = feeder();
    f.refuse = true;
    const states: string[] = [];
    const onError = vi.fn();
    const mic = createLiveHallMic({ send: () => true, recognize: async () => '', capture: f.capture });
    expect(await mic.start({ onError, onState: (s) => states.push(s) })).toBe(false);
    expect(onError).toHaveBeenCalledWith(MIC_UNAVAILABLE);
    expect(states).toEqual(['starting', 'off']);
  });
});

describe('channel microphone', () => {
  it('gate: 0.019 after 400 ms of silence sends nothing; 0.02 reopens it and goes out behind the slot', async () => {
    const f = feeder();
    const frames: Uint8Array[] = [];
    const mic = createChannelMic({
      getSlot: () => 5,
      sendAudio: (b) => (frames.push(new Uint8Array(b)), true),
      sendJson: () => true,
      capture: f.capture,
    });
    await mic.start();
    f.feed(20, 0.019);
    expect(frames).toHaveLength(0);
    f.feed(1, 0.0200001); // the nearest float32 to 0.02 lies just below it
    f.feed(3, 0.019); // within the 400 ms hold: 4 blocks → one frame
    expect(frames).toHaveLength(1);
    expect(frames[0]!.length).toBe(3201);
    expect(frames[0]![0]).toBe(5);
  });

  it('gate: holds exactly 400 ms after the last voiced block (12 more blocks of 32 ms, not 13)', async () => {
    const f = feeder();
    const frames: Uint8Array[] = [];
    const mic = createChannelMic({
      getSlot: () => 5,
      sendAudio: (b) => (frames.push(new Uint8Array(b)), true),
      sendJson: () => true,
      capture: f.capture,
    });
    await mic.start();
    f.feed(1, 0.1);
    f.feed(20, 0.001);
    // 13 blocks of 512 samples go through (6656 samples): four 1600-sample frames.
    expect(frames).toHaveLength(4);
  });

  it('sends nothing while muted or without a slot; stopping while muted sends "set_muted" false', async () => {
    const f = feeder();
    const audio = vi.fn(() => true);
    const json = vi.fn(() => true);
    let slot = 0;
    const mic = createChannelMic({ getSlot: () => slot, sendAudio: audio, sendJson: json, capture: f.capture });
    await mic.start();
    f.feed(8, 0.1);
    expect(audio).not.toHaveBeenCalled();
    slot = 2;
    mic.setMuted(true);
    f.feed(8, 0.1);
    expect(audio).not.toHaveBeenCalled();
    mic.stop();
    expect(json.mock.calls).toEqual([[{ type: 'set_muted', muted: true }], [{ type: 'set_muted', muted: false }]]);
    expect(mic.snapshot()).toEqual({ state: 'off', muted: false });
    expect(f.tracks.stopped).toBe(1);
  });
});

describe('push-to-talk', () => {
  const make = (f: ReturnType<typeof feeder>, over: Partial<Parameters<typeof createPushToTalk>[0]> = {}) => {
    const d = {
      onText: vi.fn(),
      onError: vi.fn(),
      recognize: vi.fn(async () => '识别结果'),
      checkModel: vi.fn(async () => ({ ready: true })),
      requestModel: vi.fn(),
      capture: f.capture,
      ...over,
    };
    return { d, ptt: createPushToTalk(d) };
  };

  it('released before the microphone is granted: records nothing and stays idle', async () => {
    const f = feeder();
    f.holdGrant();
    const { ptt } = make(f);
    const started = ptt.start();
    ptt.stop();
    f.grant();
    await started;
    expect(ptt.state()).toBe('idle');
    expect(f.open).toBe(false);
    expect(f.tracks.stopped).toBe(1);
  });

  it('a recording without voice calls neither callback; with voice the text comes back', async () => {
    const f = feeder();
    const { d, ptt } = make(f);
    await ptt.start();
    expect(ptt.state()).toBe('recording');
    f.feed(20, 0);
    ptt.stop();
    await settle();
    expect(ptt.state()).toBe('idle');
    expect(d.recognize).not.toHaveBeenCalled();
    expect(d.onText).not.toHaveBeenCalled();
    expect(d.onError).not.toHaveBeenCalled();
    await ptt.start();
    f.feed(10, 0.2);
    ptt.stop();
    await settle();
    expect(d.onText).toHaveBeenCalledWith('识别结果');
  });

  it('a missing model refuses to start and asks for the download; a failed recognition checks again', async () => {
    const f = feeder();
    const { d, ptt } = make(f, {
      recognize: vi.fn(async () => Promise.reject(new Error('x'))),
      checkModel: vi.fn(async () => ({ ready: false })),
    });
    await ptt.start();
    f.feed(10, 0.2);
    ptt.stop();
    await settle();
    expect(d.onError).toHaveBeenCalledWith(PTT_ASR_FAILED);
    expect(d.requestModel).toHaveBeenCalledTimes(1);
    await ptt.start();
    expect(d.requestModel).toHaveBeenCalledTimes(2);
    expect(ptt.state()).toBe('idle');
  });
});
