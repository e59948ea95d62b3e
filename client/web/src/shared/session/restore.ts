// Restoring the stored session: the stored token with a fresh user from the server; when the
// fetch fails the stored session stands, unless the server said the token is no longer valid.
// Calls made while a restore of the same token is in flight join it (start-up and the window's
// first focus both restore; one request serves both).
//
//   const s = await restoreStoredSession();   // Session | null

import { HttpError } from '../http';
import { getMe } from './account';
import { loadSession, type Session } from './storage';

let inFlight: { token: string; reply: Promise<Session | null> } | null = null;

export function restoreStoredSession(): Promise<Session | null> {
  const stored = loadSession();
  if (!stored) return Promise.resolve(null);
  if (inFlight?.token === stored.token) return inFlight.reply;
  const reply = (async () => {
    try {
      return { token: stored.token, user: await getMe(stored.token) };
    } catch (e) {
      if (e instanceof HttpError && e.status === 401) return null;
      return stored;
    }
  })();
  const entry = { token: stored.token, reply };
  inFlight = entry;
  void reply.finally(() => {
    if (inFlight === entry) inFlight = null;
  });
  return reply;
}
