// The new-order chime: a module-wide switch ("velq_grab_sound" in local storage, "off" silences),
// a memory of the last 64 ids already chimed, and a deferred chime for when the platform refuses
// to play before the first user gesture.
//
//   armChime();                  // once, when the main window starts
//   chimeFor(order.id);          // a request uses its negative id
//   setChimeEnabled(false);

import { createAudio, SOUNDS } from '../../shared/boot';
import { safeLocalStorage } from '../../shared/storage';

export const CHIME_KEY = 'velq_grab_sound';
export const CHIME_MEMORY = 64;

/** The parts of an audio element the chime uses. */
export interface ChimeAudio {
  volume: number;
  play(): Promise<void> | void;
  pause(): void;
  addEventListener(type: 'ended' | 'error', fn: () => void): void;
}

let makeAudio: () => ChimeAudio = () => createAudio(SOUNDS.ring);
const chimed: number[] = [];
let playing: ChimeAudio | null = null;
let deferred = false;
let gestureOff: (() => void) | null = null;

/** Replaces the audio factory (tests). */
export function setChimeAudioFactory(f: () => ChimeAudio): void {
  makeAudio = f;
}

export function chimeEnabled(): boolean {
  return safeLocalStorage().getItem(CHIME_KEY) !== 'off';
}

export function setChimeEnabled(on: boolean): void {
  safeLocalStorage().setItem(CHIME_KEY, on ? 'on' : 'off');
  if (!on) stopChime();
}

function stopChime(): void {
  const a = playing;
  playing = null;
  if (a) {
    try {
      a.pause();
    } catch {
      // already gone
    }
  }
}

/** Plays the chime at once, replacing a playing one. */
export function chimeNow(): void {
  stopChime();
  let audio: ChimeAudio;
  try {
    audio = makeAudio();
  } catch {
    return;
  }
  playing = audio;
  const forget = () => {
    if (playing === audio) playing = null;
  };
  audio.addEventListener('ended', forget);
  audio.addEventListener('error', forget);
  try {
    const p = audio.play();
    if (p && typeof p.then === 'function') {
      p.then(undefined, (e: unknown) => {
        forget();
        if (e instanceof Error && e.name === 'NotAllowedError') deferred = true;
      });
    }
  } catch {
    forget();
  }
}

/** Chimes for an id unless silenced or already chimed for it. */
export function chimeFor(id: number): boolean {
  if (!chimeEnabled() || chimed.includes(id)) return false;
  chimed.push(id);
  if (chimed.length > CHIME_MEMORY) chimed.splice(0, chimed.length - CHIME_MEMORY);
  chimeNow();
  return true;
}

/** Waits for the first pointer or key press, then unlocks playback and plays a deferred chime. */
export function armChime(target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window): void {
  if (gestureOff) return;
  const onGesture = () => {
    gestureOff?.();
    gestureOff = null;
    try {
      const a = makeAudio();
      a.volume = 0;
      const p = a.play();
      if (p && typeof p.then === 'function')
        p.then(
          () => a.pause(),
          () => {},
        );
      else a.pause();
    } catch {
      // nothing to unlock
    }
    if (deferred) {
      deferred = false;
      if (chimeEnabled()) chimeNow();
    }
  };
  target.addEventListener('pointerdown', onGesture);
  target.addEventListener('keydown', onGesture);
  gestureOff = () => {
    target.removeEventListener('pointerdown', onGesture);
    target.removeEventListener('keydown', onGesture);
  };
}

export function disarmChime(): void {
  gestureOff?.();
  gestureOff = null;
  deferred = false;
  stopChime();
  chimed.length = 0;
}
