import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { requestModelDownload } from '../../shared/models';
import { DIALOG_SETTINGS_KEY, getCallSettings, resetDialogSettingsCache, updateCallSettings } from './settings';
import {
  ASR_FAILED,
  ASR_MODEL_MISSING,
  ASR_MODEL_REASON,
  BARGE_IN_DISABLED,
  MIC_FAILED,
  voiceDialogue,
  type DialogueOptions,
  type FrameSource,
  type SpeakRequest,
  type VoiceDialogue,
} from './voiceDialogue';

const LOUD = new Float32Array(512).fill(0.3);
const QUIET = new Float32Array(512).fill(0.001);

interface Rig {
  d: VoiceDialogue;
  states: string[];
  push: (frame: Float32Array, n?: number, every?: number) => Promise<void>;
  /** One spoken utterance in 32 ms frames: quiet lead-in, loud, then silence long enough to end it. */
  utter: (loudFrames?: number) => Promise<void>;
  recognize: ReturnType<typeof vi.fn>;
  answers: Array<{ resolve: (t: string) => void; reject: (e: unknown) => void }>;
  speak: ReturnType<typeof vi.fn>;
  spoken: SpeakRequest[];
  endSpeech: () => Promise<void>;
  checkAsrModel: ReturnType<typeof vi.fn>;
  prewarm: ReturnType<typeof vi.fn>;
  opts: DialogueOptions;
  startMic: ReturnType<typeof vi.fn>;
}

async function rig(over: Partial<DialogueOptions> = {}, mic?: () => Promise<void>): Promise<Rig> {
  let onFrame: ((f: Float32Array) => void) | null = null;
  const answers: Rig['answers'] = [];
  const recognize = vi.fn(() => new Promise<string>((resolve, reject) => answers.push({ resolve, reject })));
  const spoken: SpeakRequest[] = [];
  let ends: Array<() => void> = [];
  const speak = vi.fn((req: SpeakRequest) => {
    spoken.push(req);
    return { finished: new Promise<void>((r) => ends.push(r)), stop: () => {} };
  });
  const checkAsrModel = vi.fn(async () => ({ ready: true }));
  const prewarm = vi.fn();
  const startMic = vi.fn(async (cb: (f: Float32Array) => void) => {
    if (mic) await mic();
    onFrame = cb;
  });
  const source = (): FrameSource => ({ start: startMic, stop: () => (onFrame = null) });
  const d = voiceDialogue({
    source,
    recognize,
    checkAsrModel,
    requestModelDownload,
    speak,
    prewarm,
    currentSpeechKey: () => null,
    random: () => 0,
  });
  const states: string[] = [];
  d.subscribe((s) => {
    if (states[states.length - 1] !== s.voiceState) states.push(s.voiceState);
  });
  const opts: DialogueOptions = {
    wakeWord: '小白',
    enabled: true,
    onCommand: vi.fn(),
    onInterrupt: vi.fn(),
    onWakeDetected: vi.fn(),
    onDismiss: vi.fn(),
    onVisionCommand: vi.fn(),
    onBargeInDisabled: vi.fn(),
    ...over,
  };
  d.update(opts);
  await vi.advanceTimersByTimeAsync(0);
  const push = async (frame: Float32Array, n = 1, every = 32) => {
    for (let i = 0; i < n; i++) {
      onFrame?.(frame);
      await vi.advanceTimersByTimeAsync(every);
    }
  };
  return {
    d,
    states,
    push,
    utter: async (loudFrames = 20) => {
      await push(QUIET, 2);
      await push(LOUD, loudFrames);
      await push(QUIET, 20);
    },
    recognize,
    answers,
    speak,
    spoken,
    endSpeech: async () => {
      const e = ends;
      ends = [];
      e.forEach((r) => r());
      await vi.advanceTimersByTimeAsync(0);
    },
    checkAsrModel,
    prewarm,
    opts,
    startMic,
  };
}

/** Hears `text` as the next utterance's recognition. */
async function hear(r: Rig, text: string) {
  await r.utter();
  r.answers.shift()?.resolve(text);
  await vi.advanceTimersByTimeAsync(0);
}

/** Wakes the partner and lets the wake reply end: state "listening". */
async function wake(r: Rig) {
  await hear(r, '小白');
  await r.endSpeech();
  expect(r.d.snapshot().voiceState).toBe('listening');
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  localStorage.removeItem(DIALOG_SETTINGS_KEY);
  resetDialogSettingsCache();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('voiceDialogue', () => {
  it('prepares edited wake and sleep replies again while running, and not after stopping', async () => {
    const r = await rig();
    const texts = () => r.prewarm.mock.calls.map((c) => c[0] as string);
    const first = texts().length;
    expect(first).toBeGreaterThan(0);
    updateCallSettings({ wakeReply: '我在|来了' });
    expect(texts().slice(first)).toEqual(expect.arrayContaining(['我在', '来了']));
    r.d.update({ ...r.opts, enabled: false });
    const stopped = texts().length;
    updateCallSettings({ sleepReply: '拜拜' });
    expect(texts().length).toBe(stopped);
  });

  it('wakes on the bare wake word: thinking, the wake reply, then listening', async () => {
    const r = await rig();
    await hear(r, '小白');
    expect(r.opts.onWakeDetected).toHaveBeenCalledTimes(1);
    expect(r.spoken.map((s) => [s.key, s.text, s.source])).toEqual([['call-reply:wake:1', '我在', 'proactive']]);
    await r.endSpeech();
    expect(r.states).toEqual(['idle', 'thinking', 'speaking', 'listening']);
    expect(r.d.snapshot().lastUtterance).toEqual({ kind: 'wake', text: '', woke: true });
  });

  it('sends commands while awake and goes back to listening when the handler settles', async () => {
    let done: () => void = () => {};
    const r = await rig({ onCommand: vi.fn(() => new Promise<void>((res) => (done = res))) });
    await wake(r);
    await hear(r, '今天怎么样');
    expect(r.opts.onCommand).toHaveBeenCalledWith('今天怎么样');
    expect(r.d.snapshot()).toMatchObject({ voiceState: 'thinking', heardText: '今天怎么样' });
    done();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.d.snapshot().voiceState).toBe('listening');
  });

  it('three barge-ins within 1.2 s report once and switch barge-in off', async () => {
    const r = await rig();
    const bargeIn = async () => {
      r.d.setSpeaking(true);
      await r.push(QUIET);
      await r.push(LOUD, 7);
    };
    await bargeIn();
    await bargeIn();
    expect(r.opts.onBargeInDisabled).not.toHaveBeenCalled();
    await bargeIn();
    expect(r.opts.onInterrupt).toHaveBeenCalledTimes(3);
    expect(r.opts.onBargeInDisabled).toHaveBeenCalledTimes(1);
    expect(r.opts.onBargeInDisabled).toHaveBeenCalledWith(BARGE_IN_DISABLED);
    expect(r.d.snapshot().error).toBe(BARGE_IN_DISABLED);
    expect(getCallSettings().allowBargeIn).toBe(false);
    await bargeIn();
    expect(r.opts.onInterrupt).toHaveBeenCalledTimes(3);
    expect(r.d.snapshot().voiceState).toBe('speaking');
  });

  it('barge-ins spread over more than 1.2 s keep barge-in on', async () => {
    const r = await rig();
    for (let i = 0; i < 3; i++) {
      r.d.setSpeaking(true);
      await r.push(QUIET);
      await r.push(LOUD, 7);
      await vi.advanceTimersByTimeAsync(400);
    }
    expect(r.opts.onInterrupt).toHaveBeenCalledTimes(3);
    expect(r.opts.onBargeInDisabled).not.toHaveBeenCalled();
  });

  it('no barge-in while the partner speaks its own wake reply', async () => {
    const r = await rig();
    await hear(r, '小白');
    expect(r.d.snapshot().voiceState).toBe('speaking');
    await r.push(QUIET);
    await r.push(LOUD, 10);
    expect(r.opts.onInterrupt).not.toHaveBeenCalled();
  });

  it.each([
    [150, 'dropped', 0],
    [250, 'heard', 1],
  ])('an utterance starting %i ms after speaking ended is %s (guard 200 ms)', async (gap, _l, wakes) => {
    const r = await rig();
    r.d.setSpeaking(true);
    r.d.setSpeaking(false);
    await r.push(QUIET);
    await vi.advanceTimersByTimeAsync(gap - 32);
    await r.push(LOUD, 2, 0); // two frames delivered at once: the detector starts at `gap`
    await r.push(LOUD, 10);
    await r.push(QUIET, 20);
    r.answers.shift()?.resolve('小白');
    await vi.advanceTimersByTimeAsync(0);
    expect(r.opts.onWakeDetected).toHaveBeenCalledTimes(wakes);
  });

  it('drops a text that echoes a recently spoken phrase', async () => {
    const r = await rig();
    await wake(r);
    r.d.reportSpoken('今天天气真不错呀，出去走走吧');
    await hear(r, '天气真不错');
    expect(r.opts.onCommand).not.toHaveBeenCalled();
    await hear(r, '帮我想个名字');
    expect(r.opts.onCommand).toHaveBeenCalledWith('帮我想个名字');
  });

  it('cuts 25 s of speech at 625 frames and recognises it once', async () => {
    const r = await rig();
    await r.push(QUIET, 2);
    await r.push(LOUD, 782);
    await r.push(QUIET, 20);
    expect(r.recognize).toHaveBeenCalledTimes(1);
    expect((r.recognize.mock.calls[0]![0] as Uint8Array).length).toBe(44 + 2 * 512 * 625);
    await r.utter();
    expect(r.recognize).toHaveBeenCalledTimes(2);
  });

  it('a sleep word while speaking: exiting, the sleep reply, then idle', async () => {
    const r = await rig();
    await wake(r);
    await r.utter();
    r.d.setSpeaking(true);
    r.answers.shift()?.resolve('别说了');
    await vi.advanceTimersByTimeAsync(0);
    expect(r.opts.onDismiss).toHaveBeenCalledTimes(1);
    expect(r.opts.onInterrupt).toHaveBeenCalledTimes(1);
    expect(r.spoken.at(-1)?.key).toBe('call-reply:sleep:2');
    await r.endSpeech();
    expect(r.states.slice(-4)).toEqual(['speaking', 'exiting', 'speaking', 'idle']);
  });

  it('a refused sleep reply still ends in idle', async () => {
    const r = await rig();
    await wake(r);
    r.speak.mockImplementation(() => ({ finished: Promise.resolve(), stop: () => {} }));
    await hear(r, '退下吧');
    expect(r.d.snapshot().voiceState).toBe('idle');
  });

  it('falls asleep after the quiet period with the sleep reply', async () => {
    updateCallSettings({ idleMs: 3000 });
    const r = await rig();
    await wake(r);
    await vi.advanceTimersByTimeAsync(1900);
    expect(r.d.snapshot().voiceState).toBe('listening');
    await vi.advanceTimersByTimeAsync(2200);
    expect(r.spoken.at(-1)?.key).toBe('call-reply:sleep:2');
    await r.endSpeech();
    expect(r.d.snapshot().voiceState).toBe('idle');
    await hear(r, '今天怎么样');
    expect(r.opts.onCommand).not.toHaveBeenCalled();
  });

  it.each<[string, { ready: boolean; error?: string }, string, number]>([
    ['model missing', { ready: false, models: [] } as never, ASR_MODEL_MISSING, 1],
    ['model ready', { ready: true }, ASR_FAILED, 0],
    ['check failed', { ready: false, error: '无法检查语音识别模型状态' }, ASR_FAILED, 0],
  ])('a recognition failure with the %s', async (_l, check, text, requests) => {
    const seen: unknown[] = [];
    const onReq = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener('velq-model-download-request', onReq);
    const r = await rig();
    r.checkAsrModel.mockResolvedValue(check);
    await r.utter();
    r.answers.shift()?.reject(new Error('asr down'));
    await vi.advanceTimersByTimeAsync(0);
    window.removeEventListener('velq-model-download-request', onReq);
    expect(r.d.snapshot().error).toBe(text);
    expect(seen).toEqual(requests ? [{ kind: 'asr', reason: ASR_MODEL_REASON }] : []);
  });

  it('drops a result that arrives after disabling', async () => {
    const r = await rig();
    await r.utter();
    r.d.update({ ...r.opts, enabled: false });
    r.answers.shift()?.resolve('小白');
    await vi.advanceTimersByTimeAsync(0);
    expect(r.opts.onWakeDetected).not.toHaveBeenCalled();
    expect(r.speak).not.toHaveBeenCalled();
    expect(r.d.snapshot().voiceState).toBe('idle');
  });

  it('drops a result superseded by a newer utterance', async () => {
    const r = await rig();
    await r.utter();
    await r.utter();
    r.answers[0]!.resolve('小白');
    await vi.advanceTimersByTimeAsync(0);
    expect(r.opts.onWakeDetected).not.toHaveBeenCalled();
    r.answers[1]!.resolve('小白');
    await vi.advanceTimersByTimeAsync(0);
    expect(r.opts.onWakeDetected).toHaveBeenCalledTimes(1);
  });

  it.each([
    [new Error('Permission denied'), 'Permission denied'],
    ['nope', MIC_FAILED],
  ])('a refused microphone sets the error (%s)', async (why, text) => {
    const r = await rig({}, () => Promise.reject(why));
    expect(r.d.snapshot().error).toBe(text);
  });
});
