// The session guard: wraps the page's fetch once so that a 401 from the API origin (outside the
// login, registration, password-reset and SMS paths) ends the session once and raises
// "velq-auth-expired". The reply reaches the caller unchanged.
//
//   installSessionGuard();                  // page start, before any request
//   window.addEventListener(AUTH_EXPIRED_EVENT, endSession);

import { apiOrigin } from './origin';
import { clearSession, markExpired } from './storage';

export const AUTH_EXPIRED_EVENT = 'velq-auth-expired';

const EXEMPT = ['/api/v1/auth/login', '/api/v1/auth/register', '/api/v1/auth/reset-password', '/api/v1/sms/'];
const INSTALLED = Symbol.for('velq.sessionGuard');

function requestUrl(input: RequestInfo | URL): string | null {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.href;
  return typeof input?.url === 'string' ? input.url : null;
}

function sameOrigin(url: string, origin: string): boolean {
  try {
    return new URL(url).origin === new URL(origin).origin;
  } catch {
    return false;
  }
}

/** Clears the session and raises the expiry event, unless it already happened for this session. */
export function expireSession(win: Window = window): void {
  if (!markExpired()) return;
  clearSession();
  win.dispatchEvent(new Event(AUTH_EXPIRED_EVENT));
}

export function noticeReply(url: string | null, status: number, win: Window = window): void {
  if (status !== 401 || url === null) return;
  if (EXEMPT.some((p) => url.includes(p))) return;
  if (!sameOrigin(url, apiOrigin())) return;
  expireSession(win);
}

export function installSessionGuard(win: Window = window): void {
  const current = win.fetch as typeof fetch & { [INSTALLED]?: true };
  if (current[INSTALLED]) return;
  const inner = current.bind(win);
  const guarded = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const reply = await inner(input, init);
    noticeReply(requestUrl(input), reply.status, win);
    return reply;
  };
  Object.defineProperty(guarded, INSTALLED, { value: true });
  win.fetch = guarded;
}
