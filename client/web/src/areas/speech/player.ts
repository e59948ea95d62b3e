// The speech player: speaks one utterance at a time, newest first, with an on/off switch, a
// per-persona limit on game-event speech, a memory of the last 64 keys spoken, a cache of
// pre-synthesised phrases and a retry with the default voice. It never throws: failures reach the
// caller through `onError`. A start the engine refuses for want of a user gesture is reported as
// SPEECH_BLOCKED and played again at the next gesture, unless another utterance came first.
// `createSpeechPlayer` takes its outside world as arguments (tests hand fakes); the page uses the
// one instance of ./index.
//
//   const { finished } = player.speak({ text: '拿下！', key: 'chat:a1:7', source: 'chat-reply', voiceId });
//   await finished;

import { DEFAULT_VOICE_ID, isClonedVoiceId, usableVoice } from './voices';

export type SpeechSource = 'welcome' | 'chat-reply' | 'proactive' | 'game-event';
export type SpeechState = 'idle' | 'synthesizing' | 'speaking';

export interface SpeechRequest {
  text: string;
  key: string;
  source: SpeechSource;
  /** Persona id, for the game-event limit ("default" when none). */
  agentId?: string | null;
  voiceId?: string | null;
  onError?: (text: string) => void;
  /** Called when a cloned voice failed and the default voice spoke instead. */
  onVoiceFallback?: () => void;
}

export interface SpeechHandle {
  /** Settles when the utterance ends, is stopped or is refused. */
  finished: Promise<void>;
  /** Stops the utterance while it is still the current one. */
  stop(): void;
}

export interface Synthesis {
  success: boolean;
  audio_base64?: string | null;
  error?: string | null;
}

export interface Playback {
  finished: Promise<void>;
  setVolume(value: number): void;
  stop(): void;
}

export interface PlayerDeps {
  synthesize(text: string, opts: { voice: string }): Promise<Synthesis>;
  /** `onRefused` is called, before `finished` settles, when the engine refuses the start. */
  play(url: string, onRefused: () => void): Playback;
  /** Calls the listener at each user gesture (pointer or key press) until unsubscribed. */
  onGesture?(listener: () => void): () => void;
  volume(): number;
  onVolume(listener: (volume: number) => void): () => void;
  now(): number;
  storage(): Pick<Storage, 'getItem' | 'setItem'> | null;
}

export const SPEECH_ENABLED_KEY = 'velq_ai_speech_enabled';
export const MAX_TEXT = 2000;
export const PLAYED_KEYS = 64;
export const CACHE_SIZE = 16;
export const GAME_EVENT_WINDOW_MS = 600_000;
export const GAME_EVENT_MAX = 20;
export const GAME_EVENT_GAP_MS = 15_000;
export const SYNTHESIS_FAILED = '语音合成失败';
export const SPEECH_BLOCKED = 'AI 语音被拦截，点击开启声音';

/** Trimmed and cut to its first 2000 code points. */
export function cutText(text: string): string {
  const t = (text ?? '').trim();
  const points = Array.from(t);
  return points.length > MAX_TEXT ? points.slice(0, MAX_TEXT).join('') : t;
}

/** The game-event limit of one persona: keeps the accepted times, answers and records. */
export function acceptGameEvent(times: number[], now: number): { accepted: boolean; times: number[] } {
  const kept = times.filter((t) => now - t < GAME_EVENT_WINDOW_MS);
  if (kept.length >= GAME_EVENT_MAX) return { accepted: false, times: kept };
  const newest = kept[kept.length - 1];
  if (newest !== undefined && now - newest < GAME_EVENT_GAP_MS) return { accepted: false, times: kept };
  return { accepted: true, times: [...kept, now] };
}

export interface SpeechPlayer {
  speak(request: SpeechRequest): SpeechHandle;
  stopSpeech(): void;
  prewarm(text: string, voiceId?: string | null): Promise<void>;
  speechState(): SpeechState;
  onSpeechState(listener: (state: SpeechState) => void): () => void;
  currentSpeechKey(): string | null;
  isSpeechEnabled(): boolean;
  setSpeechEnabled(on: boolean): void;
}

interface Utterance {
  key: string;
  generation: number;
  playback: Playback | null;
  end: () => void;
  finished: Promise<void>;
}

const REFUSED: SpeechHandle = Object.freeze({ finished: Promise.resolve(), stop: () => {} });

async function safeSynthesize(deps: PlayerDeps, text: string, voice: string): Promise<Synthesis> {
  try {
    return await deps.synthesize(text, { voice });
  } catch (e) {
    return { success: false, error: e instanceof Error ? e.message : typeof e === 'string' ? e : String(e) };
  }
}

const audioOf = (r: Synthesis) => (r.success && r.audio_base64 ? r.audio_base64 : null);

export function createSpeechPlayer(deps: PlayerDeps): SpeechPlayer {
  let current: Utterance | null = null;
  let state: SpeechState = 'idle';
  let generation = 0;
  const played: string[] = [];
  const gameEvents = new Map<string, number[]>();
  const cache = new Map<string, string>();
  const listeners = new Set<(s: SpeechState) => void>();
  // The switch lives in storage and is read on every use; `held` keeps it while storage refuses writes.
  let held: boolean | null = null;
  // The last refused utterance, waiting for a gesture.
  let blocked: { key: string; url: string; request: SpeechRequest } | null = null;
  let offGesture: (() => void) | null = null;

  function unblock(): void {
    blocked = null;
    offGesture?.();
    offGesture = null;
  }

  function block(key: string, url: string, request: SpeechRequest): void {
    unblock();
    blocked = { key, url, request };
    request.onError?.(SPEECH_BLOCKED);
    offGesture = deps.onGesture?.(replayBlocked) ?? null;
  }

  function replayBlocked(): void {
    const b = blocked;
    unblock();
    if (!b || current || !enabled()) return;
    const u = begin(b.key);
    void playAudio(u, b.url, b.request).catch(() => finishFailed(u));
  }

  function enabled(): boolean {
    if (held !== null) return held;
    try {
      return deps.storage()?.getItem(SPEECH_ENABLED_KEY) !== 'off';
    } catch {
      return true;
    }
  }

  function setState(next: SpeechState): void {
    if (next === state) return;
    state = next;
    for (const l of [...listeners]) {
      try {
        l(next);
      } catch {
        // a listener's fault stays its own
      }
    }
  }

  function stopSpeech(): void {
    unblock();
    const u = current;
    if (!u) return;
    generation++;
    current = null;
    u.playback?.stop();
    u.end();
    setState('idle');
  }

  const cacheKey = (voice: string, text: string) => `${voice}\n${text}`;

  async function run(u: Utterance, text: string, request: SpeechRequest): Promise<void> {
    const isCurrent = () => current === u && u.generation === generation;
    setState('synthesizing');
    const voice = usableVoice(request.voiceId);
    const cached = cache.get(cacheKey(voice, text));
    let result: Synthesis = cached ? { success: true, audio_base64: cached } : await safeSynthesize(deps, text, voice);
    if (!isCurrent()) return;
    if (!audioOf(result) && voice !== DEFAULT_VOICE_ID) {
      const retry = await safeSynthesize(deps, text, DEFAULT_VOICE_ID);
      if (!isCurrent()) return;
      if (audioOf(retry)) {
        result = retry;
        if (isClonedVoiceId(voice)) request.onVoiceFallback?.();
      } else if (retry.error) {
        result = retry;
      }
    }
    const audio = audioOf(result);
    if (!audio) {
      request.onError?.(result.error || SYNTHESIS_FAILED);
      current = null;
      u.end();
      setState('idle');
      return;
    }
    played.push(request.key);
    if (played.length > PLAYED_KEYS) played.splice(0, played.length - PLAYED_KEYS);
    await playAudio(u, `data:audio/mpeg;base64,${audio}`, request);
  }

  async function playAudio(u: Utterance, url: string, request: SpeechRequest): Promise<void> {
    setState('speaking');
    let refused = false;
    const playback = deps.play(url, () => (refused = true));
    u.playback = playback;
    playback.setVolume(deps.volume());
    const offVolume = deps.onVolume((vol) => playback.setVolume(vol));
    await playback.finished;
    offVolume();
    if (current === u && u.generation === generation) {
      current = null;
      u.end();
      setState('idle');
      if (refused) block(u.key, url, request);
    }
  }

  function begin(key: string): Utterance {
    let end!: () => void;
    const finished = new Promise<void>((resolve) => (end = resolve));
    const u: Utterance = { key, generation: ++generation, playback: null, end, finished };
    current = u;
    return u;
  }

  function finishFailed(u: Utterance): void {
    if (current === u) stopSpeech();
    else u.end();
  }

  function speak(request: SpeechRequest): SpeechHandle {
    const text = cutText(request.text);
    if (!text || !enabled() || played.includes(request.key)) return REFUSED;
    if (request.source === 'game-event') {
      const id = request.agentId || 'default';
      const r = acceptGameEvent(gameEvents.get(id) ?? [], deps.now());
      gameEvents.set(id, r.times);
      if (!r.accepted) return REFUSED;
    }
    stopSpeech();
    const u = begin(request.key);
    void run(u, text, request).catch(() => finishFailed(u));
    return {
      finished: u.finished,
      stop: () => {
        if (current === u) stopSpeech();
      },
    };
  }

  async function prewarm(raw: string, voiceId?: string | null): Promise<void> {
    const text = cutText(raw);
    if (!text || !enabled()) return;
    const voice = usableVoice(voiceId);
    const k = cacheKey(voice, text);
    if (cache.has(k)) return;
    const audio = audioOf(await safeSynthesize(deps, text, voice));
    if (!audio || cache.has(k)) return;
    if (cache.size >= CACHE_SIZE) cache.delete(cache.keys().next().value as string);
    cache.set(k, audio);
  }

  return {
    speak,
    stopSpeech,
    prewarm,
    speechState: () => state,
    onSpeechState(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    currentSpeechKey: () => current?.key ?? null,
    isSpeechEnabled: () => enabled(),
    setSpeechEnabled(on) {
      const storage = deps.storage();
      try {
        if (!storage) throw new Error('no storage');
        storage.setItem(SPEECH_ENABLED_KEY, on ? 'on' : 'off');
        held = null;
      } catch {
        // the switch still holds for this page
        held = on;
      }
      if (!on) stopSpeech();
    },
  };
}
