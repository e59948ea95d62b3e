// Where the session lives: "auth_token" and "auth_user" in local storage (session storage is only
// read as an older location), the header helpers built from it, and the expiry flag that makes
// "velq-auth-expired" fire once per session. Blocked storage acts as empty. Every change of the
// token (saveSession, saveToken and so the renewal loop, clearSession, or another window of the
// app writing it) reaches the subscribers of `onTokenChange`: the page store and the sockets.
//
//   saveSession(token, user);
//   const s = loadSession();                 // { token, user } | null
//   fetch(url, { headers: jsonHeaders() });
//   const off = onTokenChange((token) => reopen(token));   // token: string | null

export const TOKEN_KEY = 'auth_token';
export const USER_KEY = 'auth_user';

export interface User {
  id: number;
  phone?: string;
  nickname?: string;
  avatar_url?: string | null;
  age?: number | null;
  birthday?: string | null;
  location?: string | null;
  created_at?: string;
  updated_at?: string;
  identity_verified: boolean;
  real_name_masked: string;
  id_card_masked: string;
  identity_verified_at: string | null;
  face_verified?: boolean;
  stone_balance: number;
  [key: string]: unknown;
}

export interface Session {
  token: string;
  user: User;
}

type Area = 'localStorage' | 'sessionStorage';

function area(name: Area): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window[name];
  } catch {
    return null;
  }
}

function read(name: Area, key: string): string | null {
  try {
    return area(name)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(name: Area, key: string, value: string): void {
  try {
    area(name)?.setItem(key, value);
  } catch {
    /* lost, as with blocked storage */
  }
}

function remove(name: Area, key: string): void {
  try {
    area(name)?.removeItem(key);
  } catch {
    /* nothing to remove */
  }
}

/** The stored record with defaults for the fields the pages rely on. */
export function withUserDefaults(raw: Record<string, unknown>): User {
  return {
    ...raw,
    id: typeof raw['id'] === 'number' ? raw['id'] : Number(raw['id'] ?? 0) || 0,
    identity_verified: typeof raw['identity_verified'] === 'boolean' ? raw['identity_verified'] : false,
    real_name_masked: typeof raw['real_name_masked'] === 'string' ? raw['real_name_masked'] : '',
    id_card_masked: typeof raw['id_card_masked'] === 'string' ? raw['id_card_masked'] : '',
    identity_verified_at: typeof raw['identity_verified_at'] === 'string' ? raw['identity_verified_at'] : null,
    stone_balance: typeof raw['stone_balance'] === 'number' ? raw['stone_balance'] : 0,
  };
}

function parseUser(text: string): User | null {
  try {
    const v: unknown = JSON.parse(text);
    return v !== null && typeof v === 'object' && !Array.isArray(v)
      ? withUserDefaults(v as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

let expired = false;

/** Sets the expiry flag; true when it was clear (the caller then ends the session). */
export function markExpired(): boolean {
  if (expired) return false;
  expired = true;
  return true;
}

type TokenListener = (token: string | null) => void;
const tokenListeners = new Set<TokenListener>();
let watchingOtherWindows = false;

function tellTokenListeners(token: string | null): void {
  for (const l of [...tokenListeners]) {
    try {
      l(token);
    } catch (e) {
      console.error('[session] token listener failed', e);
    }
  }
}

/** Writes through `change` and tells the listeners when the token is no longer what it was. */
function changingToken(change: () => void): void {
  const before = getToken();
  change();
  const after = getToken();
  if (after !== before) tellTokenListeners(after);
}

/**
 * Calls `listener` with the new token (or null) whenever it changes; returns the unsubscribe.
 * A change written by another window of the app arrives through the storage event.
 */
export function onTokenChange(listener: TokenListener): () => void {
  tokenListeners.add(listener);
  if (!watchingOtherWindows && typeof window !== 'undefined') {
    watchingOtherWindows = true;
    window.addEventListener('storage', (e) => {
      if (e.key === TOKEN_KEY || e.key === null) tellTokenListeners(getToken());
    });
  }
  return () => {
    tokenListeners.delete(listener);
  };
}

export function getToken(): string | null {
  return read('localStorage', TOKEN_KEY) ?? read('sessionStorage', TOKEN_KEY);
}

export function isLoggedIn(): boolean {
  return getToken() !== null;
}

export function saveSession(token: string, user: User | Record<string, unknown>): void {
  expired = false;
  changingSaved(token, () => {
    write('localStorage', TOKEN_KEY, token);
    write('localStorage', USER_KEY, JSON.stringify(user));
    remove('sessionStorage', TOKEN_KEY);
    remove('sessionStorage', USER_KEY);
  });
}

export function saveToken(token: string): void {
  changingSaved(token, () => {
    write('localStorage', TOKEN_KEY, token);
    remove('sessionStorage', TOKEN_KEY);
  });
}

/** A save: the listeners hear the saved token even when blocked storage could not keep it. */
function changingSaved(token: string, change: () => void): void {
  const before = getToken();
  change();
  if (token !== before) tellTokenListeners(token);
}

export function mergeStoredUser(fields: Partial<User>): void {
  const text = read('localStorage', USER_KEY);
  if (text === null) return;
  try {
    const current: unknown = JSON.parse(text);
    if (current === null || typeof current !== 'object' || Array.isArray(current)) return;
    write('localStorage', USER_KEY, JSON.stringify({ ...current, ...fields }));
  } catch {
    /* an unreadable record is left alone */
  }
}

export function loadSession(): Session | null {
  const token = read('localStorage', TOKEN_KEY);
  const userText = read('localStorage', USER_KEY);
  if (token !== null && userText !== null) {
    const user = parseUser(userText);
    return user ? { token, user } : null;
  }
  const oldToken = read('sessionStorage', TOKEN_KEY);
  const oldUser = read('sessionStorage', USER_KEY);
  if (oldToken !== null && oldUser !== null) {
    const user = parseUser(oldUser);
    if (!user) return null;
    saveSession(oldToken, user);
    return { token: oldToken, user };
  }
  return null;
}

export function clearSession(): void {
  changingToken(() => {
    for (const a of ['localStorage', 'sessionStorage'] as const) {
      remove(a, TOKEN_KEY);
      remove(a, USER_KEY);
    }
  });
}

export function bearerHeader(token: string | null = getToken()): Record<string, string> {
  return token ? { Authorization: `Bearer ${token}` } : {};
}

export function jsonHeaders(token: string | null = getToken()): Record<string, string> {
  return { 'Content-Type': 'application/json', ...bearerHeader(token) };
}

/** WebSocket subprotocols that carry the token. */
export function wsProtocols(token: string | null = getToken()): string[] {
  return token ? [`bearer.${token}`] : [];
}
