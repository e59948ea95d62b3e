// The pages' one WebSocket client. Subscribers of the same path (with its query) share one socket
// at the API origin, authenticated by the "bearer.{token}" subprotocol. A socket that closes while
// someone still wants it is opened again after 3 s; a change of the session token reopens it at
// once with the new token (no token: it stays closed until one comes). Each socket of a path is
// one generation: events of a superseded socket are dropped, so a late message or close of the
// old token's socket never reaches the subscribers or schedules anything.
//
// A socket refused before it opened may be a rejected token. The client then asks the API server
// with the same token (GET /api/v1/user/me, through the page's fetch): a 401 there ends the session
// through the session guard, and the socket stays closed instead of retrying every 3 s.
//
//   const sub = subscribeSocket<PartnerEvent>('/ws/partner', {
//     onMessage: (m) => handle(m),              // JSON text frames, parsed
//     onBinary: (bytes) => play(bytes),          // binary frames as ArrayBuffer
//     onStatus: (s) => setConnected(s === 'open'),
//   });
//   sub.send({ type: 'ping', t: Date.now() });   // false when not open
//   sub.dispose();                               // the last one closes the socket for good

import { fetchWithTimeout } from '../http';
import { apiUrl, bearerHeader, getToken, onTokenChange, wsProtocols, wsUrl } from '../session';

export const REOPEN_DELAY_MS = 3000;
const CLOSE_NORMAL = 1000;

export type SocketStatus = 'connecting' | 'open' | 'closed';

export interface SocketHandlers<M = unknown> {
  onMessage?(message: M): void;
  onBinary?(data: ArrayBuffer): void;
  onStatus?(status: SocketStatus): void;
  /** The wait before reopening after `closes` closes in a row (from 0); default 3 s. The path's first subscriber sets it. */
  reopenDelay?(closes: number): number;
  /**
   * Asked after every close (a socket that cannot even be constructed counts as a close that never
   * opened): true stops the path for good with status "closed". `failed` counts the attempts in a
   * row that never opened, this one included. The path's first subscriber sets it.
   */
  giveUp?(close: { code: number | null; opened: boolean; failed: number }): boolean;
}

export interface SocketSubscription {
  /** Sends an object as JSON text or bytes as a binary frame; false when the socket is not open. */
  send(data: unknown): boolean;
  status(): SocketStatus;
  dispose(): void;
}

/** The parts of a browser WebSocket the client uses. */
export interface SocketLike {
  binaryType: string;
  readonly readyState: number;
  onopen: ((e: unknown) => void) | null;
  onmessage: ((e: { data: unknown }) => void) | null;
  onclose: ((e: unknown) => void) | null;
  onerror: ((e: unknown) => void) | null;
  send(data: string | ArrayBuffer | ArrayBufferView): void;
  close(code?: number, reason?: string): void;
}

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(id: unknown): void;
}

export interface HubOptions {
  /** Socket address of a path. Default: the API origin's (http → ws). */
  url?: (path: string) => string;
  createSocket?: (url: string, protocols: string[]) => SocketLike;
  timers?: Timers;
  /** The current token. */
  token?: () => string | null;
  /** Subscribes to token changes; returns the unsubscribe. */
  onToken?: (fn: (token: string | null) => void) => () => void;
  /** True when the server rejects this token (it has already ended the session then). */
  tokenRejected?: (token: string) => Promise<boolean>;
}

const CONNECTING = 0;
const OPEN = 1;

interface Subscriber {
  handlers: SocketHandlers<unknown>;
}

interface Line {
  path: string;
  subscribers: Set<Subscriber>;
  socket: SocketLike | null;
  generation: number;
  token: string | null;
  timer: unknown;
  status: SocketStatus;
  closes: number;
  reopenDelay: ((closes: number) => number) | null;
  giveUp: ((close: { code: number | null; opened: boolean; failed: number }) => boolean) | null;
  failed: number;
}

/**
 * Asks the API server about a token; the session guard on the page's fetch acts on a 401. A token
 * that is no longer the session's (renewed meanwhile) is not asked about: its 401 would end the
 * new session.
 */
async function askServer(token: string): Promise<boolean> {
  if (getToken() !== token) return false;
  try {
    const reply = await fetchWithTimeout(apiUrl('/api/v1/user/me'), { headers: bearerHeader(token) });
    return reply.status === 401;
  } catch {
    return false;
  }
}

// By its tag, so a buffer made by another realm (a worker's, a test runner's) counts too.
function isArrayBuffer(v: unknown): v is ArrayBuffer {
  return Object.prototype.toString.call(v) === '[object ArrayBuffer]';
}

function payload(data: unknown): string | ArrayBuffer | ArrayBufferView {
  if (isArrayBuffer(data) || ArrayBuffer.isView(data)) return data;
  return JSON.stringify(data);
}

export function createSocketHub(opts: HubOptions = {}) {
  const url = opts.url ?? wsUrl;
  const createSocket = opts.createSocket ?? ((u: string, p: string[]) => new WebSocket(u, p) as unknown as SocketLike);
  const timers: Timers = opts.timers ?? {
    set: (fn, ms) => setTimeout(fn, ms),
    clear: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
  };
  const currentToken = opts.token ?? getToken;
  const tokenRejected = opts.tokenRejected ?? askServer;
  const lines = new Map<string, Line>();
  let stopWatching: (() => void) | null = null;

  function tell(line: Line, status: SocketStatus): void {
    if (line.status === status) return;
    line.status = status;
    each(line, (h) => h.onStatus?.(status));
  }

  function each(line: Line, call: (h: SocketHandlers<unknown>) => void): void {
    for (const s of [...line.subscribers]) {
      if (!line.subscribers.has(s)) continue; // disposed by an earlier handler of this event
      try {
        call(s.handlers);
      } catch (e) {
        console.error(`[socket] a handler of ${line.path} failed`, e);
      }
    }
  }

  /** Ends the line's current socket and timer; its later events belong to an old generation. */
  function drop(line: Line): void {
    line.generation++;
    if (line.timer !== null) timers.clear(line.timer);
    line.timer = null;
    const old = line.socket;
    line.socket = null;
    if (old) {
      old.onopen = old.onmessage = old.onclose = old.onerror = null;
      const close = () => {
        try {
          old.close(CLOSE_NORMAL);
        } catch {
          /* already closed */
        }
      };
      // A socket still connecting is closed once it opens: closing it now makes the engine log
      // "closed before the connection is established" for a socket nobody uses any more.
      if (old.readyState === CONNECTING) old.onopen = close;
      else close();
    }
  }

  function schedule(line: Line): void {
    if (line.timer !== null) return; // one pending reopen at most
    tell(line, 'connecting');
    const generation = line.generation;
    const delay = line.reopenDelay ? line.reopenDelay(line.closes) : REOPEN_DELAY_MS;
    line.closes++;
    line.timer = timers.set(() => {
      if (line.generation !== generation) return;
      line.timer = null;
      connect(line);
    }, delay);
  }

  /** True when the path's subscriber stops it after this close (then it is closed for good). */
  function givesUp(line: Line, code: number | null, opened: boolean): boolean {
    line.failed = opened ? 0 : line.failed + 1;
    if (!line.giveUp?.({ code, opened, failed: line.failed })) return false;
    line.generation++;
    if (line.timer !== null) timers.clear(line.timer);
    line.timer = null;
    tell(line, 'closed');
    return true;
  }

  function connect(line: Line): void {
    drop(line);
    const token = currentToken();
    line.token = token;
    if (!token || line.subscribers.size === 0) {
      tell(line, 'closed');
      return;
    }
    const generation = line.generation;
    const current = () => line.generation === generation;
    let opened = false;
    let socket: SocketLike;
    try {
      socket = createSocket(url(line.path), wsProtocols(token));
    } catch (e) {
      console.error(`[socket] cannot open ${line.path}`, e);
      if (!givesUp(line, null, false)) schedule(line);
      return;
    }
    socket.binaryType = 'arraybuffer';
    line.socket = socket;
    tell(line, 'connecting');
    socket.onopen = () => {
      if (!current()) return;
      opened = true;
      line.closes = 0;
      tell(line, 'open');
    };
    socket.onmessage = (e) => {
      if (!current()) return;
      const data = e.data;
      if (typeof data === 'string') {
        let message: unknown;
        try {
          message = JSON.parse(data);
        } catch {
          return; // not JSON: nothing a subscriber could read
        }
        each(line, (h) => h.onMessage?.(message));
      } else if (isArrayBuffer(data)) {
        each(line, (h) => h.onBinary?.(data));
      } else if (ArrayBuffer.isView(data)) {
        const bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength).slice().buffer;
        each(line, (h) => h.onBinary?.(bytes));
      }
    };
    socket.onerror = () => {};
    socket.onclose = (e) => {
      if (!current()) return;
      line.socket = null;
      if (line.subscribers.size === 0) return;
      const code = typeof (e as { code?: unknown } | null)?.code === 'number' ? (e as { code: number }).code : null;
      if (givesUp(line, code, opened)) return;
      if (opened) {
        schedule(line);
        return;
      }
      // Refused before it opened: ask whether the token itself was rejected.
      tell(line, 'connecting');
      void tokenRejected(token).then((rejected) => {
        if (!current()) return;
        if (rejected) {
          line.generation++;
          tell(line, 'closed');
        } else schedule(line);
      });
    };
  }

  function onToken(token: string | null): void {
    for (const line of lines.values()) if (line.token !== token) connect(line);
  }

  function watch(): void {
    if (stopWatching || lines.size === 0) return;
    stopWatching = (opts.onToken ?? onTokenChange)(onToken);
  }

  function unwatch(): void {
    if (lines.size > 0 || !stopWatching) return;
    stopWatching();
    stopWatching = null;
  }

  function subscribe<M = unknown>(path: string, handlers: SocketHandlers<M>): SocketSubscription {
    let line = lines.get(path);
    if (!line) {
      line = {
        path,
        subscribers: new Set(),
        socket: null,
        generation: 0,
        token: null,
        timer: null,
        status: 'closed',
        closes: 0,
        reopenDelay: handlers.reopenDelay?.bind(handlers) ?? null,
        giveUp: handlers.giveUp?.bind(handlers) ?? null,
        failed: 0,
      };
      lines.set(path, line);
    }
    const me: Subscriber = { handlers: handlers as SocketHandlers<unknown> };
    const isNew = line.subscribers.size === 0;
    line.subscribers.add(me);
    watch();
    if (isNew) connect(line);
    if (!isNew || line.status === 'closed') handlers.onStatus?.(line.status);
    const l = line;
    let disposed = false;
    return {
      send: (data) => {
        if (disposed || !l.socket || l.socket.readyState !== OPEN) return false;
        l.socket.send(payload(data));
        return true;
      },
      status: () => (disposed ? 'closed' : l.status),
      dispose: () => {
        if (disposed) return;
        disposed = true;
        l.subscribers.delete(me);
        if (l.subscribers.size > 0) return;
        drop(l);
        l.status = 'closed';
        lines.delete(l.path);
        unwatch();
      },
    };
  }

  return {
    subscribe,
    /** Paths with a socket wanted, for tests and diagnostics. */
    paths: () => [...lines.keys()],
  };
}

export type SocketHub = ReturnType<typeof createSocketHub>;

let pageHub: SocketHub | null = null;

/** Subscribes on the page's own hub (created on first use). */
export function subscribeSocket<M = unknown>(path: string, handlers: SocketHandlers<M>): SocketSubscription {
  pageHub ??= createSocketHub();
  return pageHub.subscribe(path, handlers);
}
