// Sounds at the application volume. Playback never throws: a refused start (no user gesture yet,
// missing file) is swallowed; `playTracked` can tell its caller of a start refused for want of a
// gesture.
//
//   playSound(SOUNDS.message);
//   const h = playTracked(SOUNDS.ring); h.setVolume(0.5); await h.finished; stopAllTracked();

import { appVolume } from './pageStore';

export const SOUNDS = Object.freeze({
  kill: '/sounds/kill.mp3',
  death: '/sounds/death.mp3',
  message: '/sounds/message.mp3',
  ring: '/sounds/ring.mp3',
});

export { appVolume };

const clamp01 = (v: number) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);

/** An audio element for the URL at the application volume. */
export function createAudio(url: string): HTMLAudioElement {
  const audio = new Audio(url);
  audio.volume = clamp01(appVolume());
  return audio;
}

const isRefusal = (e: unknown) => (e as { name?: unknown } | null)?.name === 'NotAllowedError';

/** Plays the URL once. */
export function playSound(url: string): void {
  try {
    const p = createAudio(url).play();
    if (p && typeof p.catch === 'function') p.catch(() => {});
  } catch {
    // playback is best effort
  }
}

export interface TrackedSound {
  /** Settles when the sound ends, fails, cannot start or is stopped. */
  readonly finished: Promise<void>;
  setVolume(value: number): void;
  stop(): void;
}

const tracked = new Set<TrackedSound>();

/** `onRefused` hears of a start refused for want of a user gesture (before `finished` settles). */
export function playTracked(url: string, onRefused?: () => void): TrackedSound {
  let settle!: () => void;
  const finished = new Promise<void>((resolve) => (settle = resolve));
  let audio: HTMLAudioElement | null = null;
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    tracked.delete(handle);
    settle();
  };
  const handle: TrackedSound = {
    finished,
    setVolume(value) {
      if (audio) audio.volume = clamp01(value);
    },
    stop() {
      if (audio) {
        try {
          audio.pause();
          audio.removeAttribute('src');
          audio.load();
        } catch {
          // already gone
        }
      }
      finish();
    },
  };
  tracked.add(handle);
  try {
    audio = createAudio(url);
    audio.addEventListener('ended', finish);
    audio.addEventListener('error', finish);
    const p = audio.play();
    if (p && typeof p.then === 'function')
      p.then(undefined, (e: unknown) => {
        if (isRefusal(e) && !done) onRefused?.();
        finish();
      });
  } catch {
    finish();
  }
  return handle;
}

export function stopAllTracked(): void {
  for (const h of [...tracked]) h.stop();
}

/** How many tracked sounds are still playing (for tests and diagnostics). */
export function trackedCount(): number {
  return tracked.size;
}
