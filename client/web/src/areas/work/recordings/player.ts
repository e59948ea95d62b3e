// One player for every recording card: an order's segments played one after another through a
// single audio element; a generation number drops every stale segment load.
//
//   segmentPlayer().play(orderId, segments);
//   const off = segmentPlayer().subscribe((s) => setState(s));   // the last state at once

import { appVolume, createAudio } from '../../../shared/boot';
import { segmentFile, type RecordingSegment } from '../../../shared/evidence';

export type PlayerPhase = 'idle' | 'loading' | 'playing' | 'paused' | 'error';

export interface PlayerState {
  orderId: number | null;
  index: number;
  phase: PlayerPhase;
  error: string | null;
}

const INITIAL: PlayerState = Object.freeze({ orderId: null, index: 0, phase: 'idle', error: null });

export interface SegmentPlayer {
  play(orderId: number, segments: RecordingSegment[], start?: number): boolean;
  pause(): void;
  resume(): void;
  previous(): void;
  next(): void;
  stop(): void;
  dispose(): void;
  subscribe(fn: (s: PlayerState) => void): () => void;
  state(): PlayerState;
}

export function createSegmentPlayer(
  deps: { audio?: () => HTMLAudioElement; fetchSegment?: typeof segmentFile } = {},
): SegmentPlayer {
  const fetchSegment = deps.fetchSegment ?? segmentFile;
  let audio: HTMLAudioElement | null = null;
  const el = () => (audio ??= deps.audio ? deps.audio() : createAudio(''));
  let state: PlayerState = INITIAL;
  let queue: RecordingSegment[] = [];
  let generation = 0;
  let objectUrl: string | null = null;
  let disposed = false;
  const subs = new Set<(s: PlayerState) => void>();

  const set = (patch: Partial<PlayerState>) => {
    state = { ...state, ...patch };
    for (const fn of subs) fn(state);
  };

  const clearSource = () => {
    const a = audio;
    if (a) {
      a.onended = null;
      a.onerror = null;
      a.pause();
      a.removeAttribute('src');
      try {
        a.load();
      } catch {
        /* nothing loaded */
      }
    }
    if (objectUrl) URL.revokeObjectURL(objectUrl);
    objectUrl = null;
  };

  const fail = (message: string) => {
    generation++;
    clearSource();
    set({ phase: 'error', error: message });
  };

  const playText = (e: unknown) =>
    e instanceof DOMException && e.name === 'NotAllowedError'
      ? '浏览器拦截了自动播放，请再点一次播放'
      : `播放失败：${(e instanceof Error && e.message) || '未知错误'}`;

  const start = (gen: number) => {
    const a = el();
    a.volume = appVolume();
    a.play().then(
      () => gen === generation && set({ phase: 'playing', error: null }),
      (e: unknown) => gen === generation && fail(playText(e)),
    );
  };

  const load = async (i: number) => {
    const gen = ++generation;
    clearSource();
    set({ index: i, phase: 'loading', error: null });
    const seg = queue[i];
    if (!seg) return;
    let file;
    try {
      file = await fetchSegment(seg.id);
    } catch {
      if (gen === generation) fail('录音加载失败：未设置音源');
      return;
    }
    const url = URL.createObjectURL(file.blob);
    if (gen !== generation) {
      URL.revokeObjectURL(url);
      return;
    }
    objectUrl = url;
    const a = el();
    a.onended = () => {
      if (gen !== generation) return;
      if (i + 1 < queue.length) void load(i + 1);
      else {
        generation++;
        clearSource();
        set({ phase: 'idle' });
      }
    };
    a.onerror = () => gen === generation && fail(`录音加载失败：${a.src || '未设置音源'}`);
    a.src = url;
    start(gen);
  };

  return {
    play(orderId, segments, startAt = 0) {
      if (disposed || segments.length === 0 || startAt < 0 || startAt >= segments.length) return false;
      queue = [...segments];
      set({ orderId, index: startAt, phase: 'idle', error: null });
      void load(startAt);
      return true;
    },
    pause() {
      if (state.phase !== 'playing') return;
      el().pause();
      set({ phase: 'paused' });
    },
    resume() {
      if (state.phase !== 'paused') return;
      start(generation);
    },
    previous() {
      if (state.index - 1 >= 0 && queue.length) void load(state.index - 1);
    },
    next() {
      if (state.index + 1 < queue.length) void load(state.index + 1);
    },
    stop() {
      generation++;
      clearSource();
      queue = [];
      set({ ...INITIAL });
    },
    dispose() {
      this.stop();
      disposed = true;
    },
    subscribe(fn) {
      subs.add(fn);
      fn(state);
      return () => subs.delete(fn);
    },
    state: () => state,
  };
}

let shared: SegmentPlayer | null = null;
export const segmentPlayer = () => (shared ??= createSegmentPlayer());
