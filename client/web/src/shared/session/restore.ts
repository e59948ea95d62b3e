// Restoring the stored session: the stored token with a fresh user from the server; when the
// fetch fails the stored session stands, unless the server said the token is no longer valid.
//
//   const s = await restoreStoredSession();   // Session | null

import { HttpError } from '../http';
import { getMe } from './account';
import { loadSession, type Session } from './storage';

export async function restoreStoredSession(): Promise<Session | null> {
  const stored = loadSession();
  if (!stored) return null;
  try {
    return { token: stored.token, user: await getMe(stored.token) };
  } catch (e) {
    if (e instanceof HttpError && e.status === 401) return null;
    return stored;
  }
}
