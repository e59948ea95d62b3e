// The chat socket: every subscriber of the page shares the one "/ws/chat" socket of the page's
// socket client (bearer subprotocol, reopened 3 s after a close while anyone is subscribed, and
// at once with a new token). Subscribing without a token does nothing. Frames that are not chat
// events are dropped.
//
//   const off = subscribeChat((e) => e.type === 'message' && show(e.message), () => reload());
//   off();   // the last one closes the socket

import { getToken } from '../../shared/session';
import { subscribeSocket, type SocketHandlers, type SocketSubscription } from '../../shared/socket';
import type { PrivateMessage } from './api';

export const CHAT_PATH = '/ws/chat';

export type ChatEvent =
  | { type: 'message'; session_id: number; message: PrivateMessage }
  | { type: 'chat_read'; session_id: number; read_at: string };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The chat event of a parsed frame; null for anything else. */
export function chatEventOf(raw: unknown): ChatEvent | null {
  if (!isObject(raw)) return null;
  const sessionId = Number(raw['session_id']);
  if (!Number.isFinite(sessionId)) return null;
  if (raw['type'] === 'message') {
    const m = raw['message'];
    if (!isObject(m) || !Number.isFinite(Number(m['id'])) || !Number.isFinite(Number(m['sender_id']))) return null;
    return {
      type: 'message',
      session_id: sessionId,
      message: {
        ...(m as unknown as PrivateMessage),
        id: Number(m['id']),
        sender_id: Number(m['sender_id']),
        session_id: Number(m['session_id'] ?? sessionId),
      },
    };
  }
  if (raw['type'] === 'chat_read' && typeof raw['read_at'] === 'string')
    return { type: 'chat_read', session_id: sessionId, read_at: raw['read_at'] };
  return null;
}

type Subscribe = (path: string, handlers: SocketHandlers<unknown>) => SocketSubscription;

/** subscribeChat over a socket client and a token source (the page's by default). */
export function chatSubscriber(subscribe: Subscribe = subscribeSocket, token: () => string | null = getToken) {
  return function subscribeChat(onEvent: (e: ChatEvent) => void, onOpen?: () => void): () => void {
    if (!token()) return () => {};
    const sub = subscribe(CHAT_PATH, {
      onMessage: (raw) => {
        const e = chatEventOf(raw);
        if (e) onEvent(e);
      },
      onStatus: (s) => {
        if (s === 'open') onOpen?.();
      },
    });
    let done = false;
    return () => {
      if (done) return;
      done = true;
      sub.dispose();
    };
  };
}

export const subscribeChat = chatSubscriber();
