// One evidence recording at a time: fetched as a blob, played from an object URL that is revoked
// when playback stops. A start the webview refuses keeps the fetched audio, so the next click on
// the same row plays it at once.

import { fetchArbEvidenceAudio } from './api';

export type PlayPhase = 'idle' | 'loading' | 'playing' | 'paused' | 'blocked';

export interface PlayerState {
  audioId: string;
  phase: PlayPhase;
  position: number;
  duration: number;
}

export const IDLE: PlayerState = { audioId: '', phase: 'idle', position: 0, duration: 0 };
export const BLOCKED_TEXT = '浏览器拦截了播放，请再点一次';

export interface EvidencePlayerDeps {
  fetchAudio?: (audioId: string) => Promise<Blob>;
  createAudio?: () => HTMLAudioElement;
  createUrl?: (b: Blob) => string;
  revokeUrl?: (url: string) => void;
}

export function createEvidencePlayer(
  onState: (s: PlayerState) => void,
  onError: (message: string) => void,
  deps: EvidencePlayerDeps = {},
) {
  const fetchAudio = deps.fetchAudio ?? fetchArbEvidenceAudio;
  const createUrl = deps.createUrl ?? ((b: Blob) => URL.createObjectURL(b));
  const revokeUrl = deps.revokeUrl ?? ((u: string) => URL.revokeObjectURL(u));
  let audio: HTMLAudioElement | null = null;
  let url = '';
  let state: PlayerState = IDLE;
  let generation = 0;

  const set = (s: Partial<PlayerState>) => {
    state = { ...state, ...s };
    onState(state);
  };
  const element = () => {
    if (audio) return audio;
    const a = deps.createAudio ? deps.createAudio() : new Audio();
    a.ontimeupdate = () =>
      set({ position: a.currentTime || 0, duration: Number.isFinite(a.duration) ? a.duration : state.duration });
    a.onloadedmetadata = () => set({ duration: Number.isFinite(a.duration) ? a.duration : 0 });
    a.onended = () => stop();
    a.onerror = () => {
      if (!url) return;
      stop();
      onError('播放失败：音频加载出错');
    };
    audio = a;
    return a;
  };

  function stop(): void {
    generation++;
    if (audio) {
      audio.pause();
      audio.removeAttribute('src');
    }
    if (url) revokeUrl(url);
    url = '';
    state = IDLE;
    onState(state);
  }

  async function start(gen: number): Promise<void> {
    const a = element();
    try {
      await a.play();
      if (gen === generation) set({ phase: 'playing' });
    } catch (e) {
      if (gen !== generation) return;
      // By name: a DOMException of another realm is no Error instance there.
      if ((e as { name?: unknown } | null)?.name === 'NotAllowedError') {
        set({ phase: 'blocked' });
        onError(BLOCKED_TEXT);
        return;
      }
      stop();
      onError(`播放失败：${e instanceof Error && e.message ? e.message : '未知错误'}`);
    }
  }

  async function toggle(audioId: string): Promise<void> {
    if (state.audioId === audioId && state.phase !== 'idle') {
      const a = element();
      if (state.phase === 'playing') {
        a.pause();
        set({ phase: 'paused' });
      } else if (state.phase === 'paused' || state.phase === 'blocked') {
        await start(generation);
      }
      return;
    }
    stop();
    const gen = generation;
    set({ audioId, phase: 'loading' });
    let blob: Blob;
    try {
      blob = await fetchAudio(audioId);
    } catch (e) {
      if (gen !== generation) return;
      stop();
      onError(`播放失败：${e instanceof Error && e.message ? e.message : '未知错误'}`);
      return;
    }
    if (gen !== generation) return;
    url = createUrl(blob);
    const a = element();
    a.src = url;
    await start(gen);
  }

  return {
    toggle,
    stop,
    dispose: () => {
      stop();
      if (audio) audio.ontimeupdate = audio.onloadedmetadata = audio.onended = audio.onerror = null;
      audio = null;
    },
    state: () => state,
  };
}

const pad2 = (n: number) => String(Math.max(0, Math.floor(n))).padStart(2, '0');
export const clock = (seconds: number) => `${pad2(seconds / 60)}:${pad2(seconds % 60)}`;
