// The renewal loop of the main window: renews the token now, then when the server says (never
// sooner than 60 s), again when the window comes back into view after the due time, and 5 min
// after a failure; a 401 ends it (the session guard has already ended the session).
//
//   const stop = startRenewalLoop();
//   ... stop();

import { HttpError } from '../http';
import { renew } from './account';
import { getToken, saveToken } from './storage';

export const RETRY_DELAY_MS = 300_000;
export const MIN_DELAY_MS = 60_000;

let running = false;
let timer: ReturnType<typeof setTimeout> | undefined;
let inFlight: Promise<void> | null = null;
let dueAt = 0;

function schedule(delay: number): void {
  clearTimeout(timer);
  dueAt = Date.now() + delay;
  timer = setTimeout(() => void renewNow(), delay);
}

function onWake(): void {
  if (!running || document.visibilityState === 'hidden') return;
  if (Date.now() >= dueAt) void renewNow();
}

export function renewNow(): Promise<void> {
  if (inFlight) return inFlight;
  inFlight = (async () => {
    if (!getToken()) {
      stopRenewalLoop();
      return;
    }
    try {
      const reply = await renew();
      if (typeof reply?.access_token !== 'string' || reply.access_token === '') throw new Error('renew: no token');
      saveToken(reply.access_token);
      const secs = reply.renew_after_seconds;
      const delay = typeof secs === 'number' && Number.isFinite(secs) ? secs * 1000 : MIN_DELAY_MS;
      if (running) schedule(Math.max(delay, MIN_DELAY_MS));
    } catch (e) {
      if (e instanceof HttpError && e.status === 401) stopRenewalLoop();
      else if (running) schedule(RETRY_DELAY_MS);
    }
  })().finally(() => {
    inFlight = null;
  });
  return inFlight;
}

export function stopRenewalLoop(): void {
  running = false;
  clearTimeout(timer);
  timer = undefined;
  document.removeEventListener('visibilitychange', onWake);
  window.removeEventListener('focus', onWake);
}

export function startRenewalLoop(): () => void {
  stopRenewalLoop();
  running = true;
  dueAt = Date.now();
  document.addEventListener('visibilitychange', onWake);
  window.addEventListener('focus', onWake);
  void renewNow();
  return stopRenewalLoop;
}

export function isRenewalRunning(): boolean {
  return running;
}
