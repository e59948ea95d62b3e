// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSpeechPlayer, type Playback, type PlayerDeps, type SpeechRequest, type Synthesis } from './player';
import { DEFAULT_VOICE_ID } from './voices';

const CLONED = 'qwen-audio-3.0-tts-flash-velq-abc-123';

interface FakePlayback extends Playback {
  url: string;
  volumes: number[];
  stopped: boolean;
  end(): void;
  /** The engine refuses the start (no user gesture). */
  refuse(): void;
}

function world(
  opts: { synth?: (text: string, voice: string) => Synthesis | Promise<Synthesis>; stored?: string | null } = {},
) {
  const plays: FakePlayback[] = [];
  const synthCalls: Array<{ text: string; voice: string }> = [];
  const volumeListeners = new Set<(v: number) => void>();
  const storage = new Map<string, string>();
  if (opts.stored != null) storage.set('velq_ai_speech_enabled', opts.stored);
  let volume = 0.5;
  const gestures = new Set<() => void>();
  const deps: PlayerDeps = {
    synthesize: async (text, { voice }) => {
      synthCalls.push({ text, voice });
      return opts.synth ? opts.synth(text, voice) : { success: true, audio_base64: 'QUJD' };
    },
    play: (url, onRefused) => {
      let resolve!: () => void;
      const finished = new Promise<void>((r) => (resolve = r));
      const p: FakePlayback = {
        url,
        volumes: [],
        stopped: false,
        finished,
        setVolume: (v) => p.volumes.push(v),
        stop: () => {
          p.stopped = true;
          resolve();
        },
        end: () => resolve(),
        refuse: () => {
          onRefused();
          resolve();
        },
      };
      plays.push(p);
      return p;
    },
    volume: () => volume,
    onVolume: (l) => {
      volumeListeners.add(l);
      return () => volumeListeners.delete(l);
    },
    onGesture: (l) => {
      gestures.add(l);
      return () => gestures.delete(l);
    },
    now: () => Date.now(),
    storage: () => ({ getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) }),
  };
  const player = createSpeechPlayer(deps);
  const states: string[] = [];
  player.onSpeechState((s) => states.push(s));
  return {
    player,
    plays,
    synthCalls,
    states,
    storage,
    gesture: () => [...gestures].forEach((l) => l()),
    gestureListeners: () => gestures.size,
    setVolume(v: number) {
      volume = v;
      for (const l of volumeListeners) l(v);
    },
  };
}

const req = (over: Partial<SpeechRequest> = {}): SpeechRequest => ({
  text: '你好',
  key: 'chat:a:1',
  source: 'chat-reply',
  agentId: 'a',
  voiceId: 'longpaopao_v3.6',
  ...over,
});
const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000_000);
});
afterEach(() => vi.useRealTimers());

describe('speak', () => {
  it('refuses a key that already reached playback', async () => {
    const w = world();
    w.player.speak(req());
    await flush();
    expect(w.plays).toHaveLength(1);
    w.plays[0]!.end();
    await flush();
    const again = w.player.speak(req());
    await again.finished;
    expect(w.synthCalls).toHaveLength(1);
  });

  it.each([
    ['the 21st game event within 10 min, though 15 s apart', 20, 15_000, false],
    ['the 20th game event within 10 min', 19, 15_000, true],
    ['two game events 10 s apart', 1, 10_000, false],
    ['two game events 15 s apart', 1, 15_000, true],
  ])('game-event limit: %s', async (_label, before, gap, accepted) => {
    const w = world();
    for (let i = 0; i < before; i++) {
      w.player.speak(req({ source: 'game-event', key: `g:${i}` }));
      await flush();
      vi.advanceTimersByTime(gap);
    }
    const calls = w.synthCalls.length;
    expect(calls).toBe(before);
    w.player.speak(req({ source: 'game-event', key: 'g:last' }));
    await flush();
    expect(w.synthCalls.length - calls).toBe(accepted ? 1 : 0);
  });

  it('keeps the limit per persona', async () => {
    const w = world();
    w.player.speak(req({ source: 'game-event', key: 'g:1', agentId: 'a' }));
    w.player.speak(req({ source: 'game-event', key: 'g:2', agentId: 'b' }));
    w.player.speak(req({ source: 'game-event', key: 'g:3', agentId: 'a' }));
    await flush();
    expect(w.synthCalls).toHaveLength(2);
  });

  it.each([
    [
      'an unlisted voice speaks with the default voice, no fallback notice',
      'somebody',
      () => ({ success: true, audio_base64: 'QUJD' }),
      [DEFAULT_VOICE_ID],
      false,
    ],
    [
      'a failing cloned voice retries with the default voice and notices',
      CLONED,
      (_t: string, v: string) =>
        v === CLONED ? { success: false, error: 'x' } : { success: true, audio_base64: 'QUJD' },
      [CLONED, DEFAULT_VOICE_ID],
      true,
    ],
    [
      'a failing catalogue voice retries without a notice',
      'loongjohn',
      (_t: string, v: string) => (v === 'loongjohn' ? { success: false } : { success: true, audio_base64: 'QUJD' }),
      ['loongjohn', DEFAULT_VOICE_ID],
      false,
    ],
  ] as const)('%s', async (_label, voiceId, synth, voices, noticed) => {
    const w = world({ synth });
    const onVoiceFallback = vi.fn();
    w.player.speak(req({ voiceId, onVoiceFallback }));
    await flush();
    expect(w.synthCalls.map((c) => c.voice)).toEqual(voices);
    expect(onVoiceFallback).toHaveBeenCalledTimes(noticed ? 1 : 0);
    expect(w.plays).toHaveLength(1);
  });

  it('reports the error text, else "语音合成失败", when the default voice fails too', async () => {
    const errors: string[] = [];
    const w = world({
      synth: (_t, v) => (v === DEFAULT_VOICE_ID ? { success: false } : { success: false, error: '额度不足' }),
    });
    const h = w.player.speak(req({ onError: (t) => errors.push(t) }));
    await h.finished;
    const w2 = world({ synth: () => Promise.reject(new Error('网络错误')) });
    await w2.player.speak(req({ voiceId: DEFAULT_VOICE_ID, onError: (t) => errors.push(t) })).finished;
    const w3 = world({ synth: () => ({ success: false }) });
    await w3.player.speak(req({ voiceId: DEFAULT_VOICE_ID, onError: (t) => errors.push(t) })).finished;
    expect(errors).toEqual(['额度不足', '网络错误', '语音合成失败']);
    expect(w.plays).toHaveLength(0);
  });

  it('switching off while synthesizing stops the utterance and drops the result', async () => {
    let release!: (s: Synthesis) => void;
    const w = world({ synth: () => new Promise((r) => (release = r)) });
    const h = w.player.speak(req());
    await flush();
    expect(w.player.speechState()).toBe('synthesizing');
    w.player.setSpeechEnabled(false);
    await h.finished;
    release({ success: true, audio_base64: 'QUJD' });
    await flush();
    expect(w.plays).toHaveLength(0);
    expect(w.player.speechState()).toBe('idle');
    expect(w.storage.get('velq_ai_speech_enabled')).toBe('off');
    w.player.speak(req({ key: 'other' }));
    await flush();
    expect(w.synthCalls).toHaveLength(1);
  });

  it('a refused start reports the prompt and plays the same audio at the next gesture', async () => {
    const errors: string[] = [];
    const w = world();
    const h = w.player.speak(req({ onError: (t) => errors.push(t) }));
    await flush();
    w.plays[0]!.refuse();
    await h.finished;
    expect(errors).toEqual(['AI 语音被拦截，点击开启声音']);
    expect(w.player.speechState()).toBe('idle');
    w.gesture();
    expect(w.plays.map((p) => p.url)).toEqual(['data:audio/mpeg;base64,QUJD', 'data:audio/mpeg;base64,QUJD']);
    expect(w.synthCalls).toHaveLength(1);
    expect([w.player.speechState(), w.player.currentSpeechKey()]).toEqual(['speaking', 'chat:a:1']);
    expect(w.gestureListeners()).toBe(0);
    w.plays[1]!.end();
    await flush();
    expect(w.player.speechState()).toBe('idle');
    expect(errors).toHaveLength(1);
  });

  it.each([
    ['a newer utterance', (w: ReturnType<typeof world>) => void w.player.speak(req({ key: 'chat:a:2' })), 2],
    ['switching speech off', (w: ReturnType<typeof world>) => w.player.setSpeechEnabled(false), 1],
    ['stopSpeech', (w: ReturnType<typeof world>) => w.player.stopSpeech(), 1],
  ])('%s forgets a refused utterance: the gesture plays nothing more', async (_label, act, plays) => {
    const w = world();
    w.player.speak(req());
    await flush();
    w.plays[0]!.refuse();
    await flush();
    act(w);
    await flush();
    w.gesture();
    await flush();
    expect(w.plays).toHaveLength(plays);
    expect(w.gestureListeners()).toBe(0);
  });

  it('an ended or failed play is no refusal: no prompt, nothing waits for a gesture', async () => {
    const errors: string[] = [];
    const w = world();
    const h = w.player.speak(req({ onError: (t) => errors.push(t) }));
    await flush();
    w.plays[0]!.end();
    await h.finished;
    expect(errors).toEqual([]);
    expect(w.gestureListeners()).toBe(0);
  });

  it('reads the switch from storage: only "off" means off', () => {
    expect(world({ stored: 'off' }).player.isSpeechEnabled()).toBe(false);
    expect(world({ stored: 'garbage' }).player.isSpeechEnabled()).toBe(true);
    expect(world().player.isSpeechEnabled()).toBe(true);
  });

  it('reads the stored switch live, not once at start', async () => {
    const w = world();
    w.storage.set('velq_ai_speech_enabled', 'off');
    expect(w.player.isSpeechEnabled()).toBe(false);
    await w.player.speak(req()).finished;
    expect(w.synthCalls).toHaveLength(0);
    w.storage.set('velq_ai_speech_enabled', 'on');
    w.player.speak(req());
    await flush();
    expect(w.synthCalls).toHaveLength(1);
  });

  it('speaks 2500 characters with astral ones as their first 2000 code points', async () => {
    const w = world();
    const text = '😀'.repeat(1500) + 'a'.repeat(1000);
    w.player.speak(req({ text: `  ${text}  ` }));
    await flush();
    const spoken = w.synthCalls[0]!.text;
    expect(Array.from(spoken)).toHaveLength(2000);
    expect(spoken).toBe('😀'.repeat(1500) + 'a'.repeat(500));
  });

  it('a newer utterance interrupts the current one; its stop handle no longer acts', async () => {
    const w = world();
    const first = w.player.speak(req({ key: 'k1' }));
    await flush();
    const second = w.player.speak(req({ key: 'k2' }));
    await first.finished;
    expect(w.plays[0]!.stopped).toBe(true);
    await flush();
    first.stop();
    expect(w.player.currentSpeechKey()).toBe('k2');
    second.stop();
    expect(w.player.currentSpeechKey()).toBeNull();
  });

  it('sends state notices only on change, in order', async () => {
    const w = world();
    w.player.speak(req({ key: 'k1' }));
    await flush();
    w.plays[0]!.end();
    await flush();
    w.player.stopSpeech();
    expect(w.states).toEqual(['synthesizing', 'speaking', 'idle']);
  });

  it('plays at the store volume and follows changes live while playing', async () => {
    const w = world();
    w.player.speak(req());
    await flush();
    w.setVolume(0.2);
    w.setVolume(0.9);
    expect(w.plays[0]!.volumes).toEqual([0.5, 0.2, 0.9]);
    expect(w.plays[0]!.url).toBe('data:audio/mpeg;base64,QUJD');
    w.plays[0]!.end();
    await flush();
    w.setVolume(0.1);
    expect(w.plays[0]!.volumes).toEqual([0.5, 0.2, 0.9]);
  });
});

describe('prewarm', () => {
  it('serves speech from the cache and evicts the oldest of 16', async () => {
    const w = world();
    for (let i = 0; i <= 16; i++) await w.player.prewarm(`句子${i}`, 'loongjohn');
    expect(w.synthCalls).toHaveLength(17);
    await w.player.prewarm('句子16', 'loongjohn');
    expect(w.synthCalls).toHaveLength(17);
    w.player.speak(req({ text: '句子1', voiceId: 'loongjohn', key: 'a' }));
    await flush();
    expect(w.synthCalls).toHaveLength(17);
    w.player.speak(req({ text: '句子0', voiceId: 'loongjohn', key: 'b' }));
    await flush();
    expect(w.synthCalls).toHaveLength(18);
  });

  it('does nothing while speech is off', async () => {
    const w = world({ stored: 'off' });
    await w.player.prewarm('你好', null);
    expect(w.synthCalls).toHaveLength(0);
  });
});
