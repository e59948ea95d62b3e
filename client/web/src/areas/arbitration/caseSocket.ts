// The socket of one open case ("/ws/arbitration?caseId={id}") with its polling fallback. Frames
// {type, data} of this case reach the handlers; while the socket is down the detail is polled
// every 5 s for its stage, and reopening backs off 1, 2, 4, … s up to 30 s.
//
//   const sock = caseSocket(42, { onMessage, onVote, onStatus });
//   sock.dispose();

import { useEffect, useRef, useState } from 'react';
import { subscribeSocket, type SocketHandlers, type SocketSubscription } from '../../shared/socket';
import { getToken } from '../../shared/session';
import {
  getArbCaseDetail,
  normalizeArbMessage,
  normalizeArbVote,
  type ArbMessage,
  type ArbVote,
  type CaseDetail,
} from './api';

export const POLL_MS = 5000;
export const MAX_BACKOFF_MS = 30_000;
export const backoff = (closes: number) => Math.min(1000 * 2 ** closes, MAX_BACKOFF_MS);

export interface CaseSocketHandlers {
  onMessage?(m: ArbMessage): void;
  onVote?(v: ArbVote): void;
  onStatus?(status: string): void;
  onConnected?(connected: boolean): void;
}

export interface CaseSocketDeps {
  subscribe?: (path: string, handlers: SocketHandlers<unknown>) => SocketSubscription;
  getDetail?: (caseId: number) => Promise<CaseDetail>;
  setInterval?: (fn: () => void, ms: number) => unknown;
  clearInterval?: (id: unknown) => void;
}

export interface CaseSocket {
  isConnected(): boolean;
  lastDetail(): CaseDetail | null;
  dispose(): void;
}

type Raw = Record<string, unknown>;
const rec = (v: unknown): Raw => (v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Raw) : {});

export function caseSocket(caseId: number, handlers: CaseSocketHandlers, deps: CaseSocketDeps = {}): CaseSocket {
  const subscribe = deps.subscribe ?? subscribeSocket;
  const getDetail = deps.getDetail ?? getArbCaseDetail;
  const setI = deps.setInterval ?? ((fn: () => void, ms: number) => setInterval(fn, ms));
  const clearI = deps.clearInterval ?? ((id: unknown) => clearInterval(id as ReturnType<typeof setInterval>));
  let connected = false;
  let disposed = false;
  let poll: unknown = null;
  let last: CaseDetail | null = null;

  const stopPolling = () => {
    if (poll !== null) clearI(poll);
    poll = null;
  };
  const startPolling = () => {
    if (poll !== null || disposed) return;
    poll = setI(() => {
      getDetail(caseId).then(
        (d) => {
          if (disposed) return;
          last = d;
          handlers.onStatus?.(d.status);
        },
        () => {},
      );
    }, POLL_MS);
  };

  // Down until it first opens: a socket that never opens is polled as well.
  startPolling();
  const sub = subscribe(`/ws/arbitration?caseId=${encodeURIComponent(String(caseId))}`, {
    reopenDelay: backoff,
    onStatus: (s) => {
      if (disposed) return;
      const now = s === 'open';
      if (now === connected) return;
      connected = now;
      // Down: poll until it is back (a closed-for-good socket too).
      if (now) stopPolling();
      else startPolling();
      handlers.onConnected?.(now);
    },
    onMessage: (frame) => {
      if (disposed) return;
      const f = rec(frame);
      const data = rec(f['data']);
      if (f['type'] === 'message') {
        if (String(data['case_id']) !== String(caseId)) return;
        handlers.onMessage?.(normalizeArbMessage(data['message'] ?? data));
      } else if (f['type'] === 'vote') {
        handlers.onVote?.(normalizeArbVote(data['vote'] ?? data));
      } else if (f['type'] === 'status') {
        if (typeof data['status'] === 'string') handlers.onStatus?.(data['status']);
      }
    },
  });

  return {
    isConnected: () => connected,
    lastDetail: () => last,
    dispose: () => {
      if (disposed) return;
      disposed = true;
      stopPolling();
      sub.dispose();
    },
  };
}

/** The case socket while `enabled` with a case id and a token; reports the connection state. */
export function useCaseSocket(
  caseId: number,
  handlers: CaseSocketHandlers,
  enabled: boolean,
): { isConnected: boolean; lastDetail: CaseDetail | null } {
  const latest = useRef(handlers);
  latest.current = handlers;
  const [connected, setConnected] = useState(false);
  const sock = useRef<CaseSocket | null>(null);
  useEffect(() => {
    if (!enabled || !(caseId > 0) || !getToken()) return;
    const s = caseSocket(caseId, {
      onMessage: (m) => latest.current.onMessage?.(m),
      onVote: (v) => latest.current.onVote?.(v),
      onStatus: (st) => latest.current.onStatus?.(st),
      onConnected: setConnected,
    });
    sock.current = s;
    return () => {
      s.dispose();
      sock.current = null;
      setConnected(false);
    };
  }, [caseId, enabled]);
  return { isConnected: connected, lastDetail: sock.current?.lastDetail() ?? null };
}
