// Borrowed from the speech area until its player lands: the speech player's `speak`, `prewarm`,
// `stopSpeech`, `speechState`, `onSpeechState`, `currentSpeechKey` and `isSpeechEnabled`, with
// the player's own names, texts and behaviour (one utterance at a time, newest first, the last 64
// played keys refused again, a 16-entry pre-synthesis cache, the default voice as fallback). The
// game-event limit is left out: the dialogue never speaks game events.

import { playTracked, type TrackedSound } from '../../shared/boot';
import { synthesize, type SynthesisResult } from '../ai';

export type SpeechSource = 'welcome' | 'chat-reply' | 'proactive' | 'game-event';
export type SpeechState = 'idle' | 'synthesizing' | 'speaking';

export interface SpeechRequest {
  text: string;
  key: string;
  source: SpeechSource;
  agentId?: string | null;
  voiceId?: string | null;
  onError?: (text: string) => void;
  onVoiceFallback?: () => void;
}

export interface SpeechHandle {
  finished: Promise<void>;
  stop: () => void;
}

const SPEECH_ENABLED_KEY = 'velq_ai_speech_enabled';
const MAX_TEXT = 2000;
const PLAYED_KEYS = 64;
const CACHE_SIZE = 16;

let state: SpeechState = 'idle';
let generation = 0;
let current: { key: string; generation: number; playback: TrackedSound | null } | null = null;
const played: string[] = [];
const cache = new Map<string, string>();
const listeners = new Set<(s: SpeechState) => void>();

function setState(s: SpeechState): void {
  if (state === s) return;
  state = s;
  for (const l of [...listeners]) l(s);
}

export function isSpeechEnabled(): boolean {
  try {
    return window.localStorage.getItem(SPEECH_ENABLED_KEY) !== 'off';
  } catch {
    return true;
  }
}

export const speechState = (): SpeechState => state;
export const currentSpeechKey = (): string | null => current?.key ?? null;

export function onSpeechState(listener: (s: SpeechState) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const cut = (text: string) => [...text.trim()].slice(0, MAX_TEXT).join('');
const voiceOf = (id: string | null | undefined) => (typeof id === 'string' && id.trim() ? id.trim() : '');

async function synth(text: string, voice: string): Promise<SynthesisResult> {
  try {
    return await synthesize(text, voice ? { voice } : {});
  } catch (e) {
    return { success: false, error: e instanceof Error ? e.message : String(e) };
  }
}

export function stopSpeech(): void {
  if (!current) return;
  generation += 1;
  current.playback?.stop();
  current = null;
  setState('idle');
}

export function speak(req: SpeechRequest): SpeechHandle {
  const text = cut(req.text);
  if (!text || !isSpeechEnabled() || played.includes(req.key)) return { finished: Promise.resolve(), stop: () => {} };
  stopSpeech();
  generation += 1;
  const mine = { key: req.key, generation, playback: null as TrackedSound | null };
  current = mine;
  const isCurrent = () => current === mine && mine.generation === generation;
  const finished = (async () => {
    setState('synthesizing');
    const voice = voiceOf(req.voiceId);
    let audio = cache.get(`${voice}\n${text}`) ?? null;
    let error: string | null = null;
    if (!audio) {
      let r = await synth(text, voice);
      if (!isCurrent()) return;
      if ((!r.success || !r.audio_base64) && voice) {
        r = await synth(text, '');
        if (!isCurrent()) return;
        if (r.success && r.audio_base64 && voice.startsWith('cosyvoice-')) req.onVoiceFallback?.();
      }
      audio = r.success && r.audio_base64 ? r.audio_base64 : null;
      error = r.error ?? null;
    }
    if (!audio) {
      req.onError?.(error || '语音合成失败');
      if (isCurrent()) {
        current = null;
        setState('idle');
      }
      return;
    }
    played.push(req.key);
    if (played.length > PLAYED_KEYS) played.shift();
    setState('speaking');
    mine.playback = playTracked(`data:audio/mpeg;base64,${audio}`);
    await mine.playback.finished;
    if (isCurrent()) {
      current = null;
      setState('idle');
    }
  })();
  return {
    finished,
    stop: () => {
      if (isCurrent()) stopSpeech();
    },
  };
}

export async function prewarm(text: string, voiceId?: string | null): Promise<void> {
  const t = cut(text);
  if (!t || !isSpeechEnabled()) return;
  const voice = voiceOf(voiceId);
  const k = `${voice}\n${t}`;
  if (cache.has(k)) return;
  const r = await synth(t, voice);
  if (!r.success || !r.audio_base64) return;
  if (cache.size >= CACHE_SIZE) cache.delete(cache.keys().next().value as string);
  cache.set(k, r.audio_base64);
}
