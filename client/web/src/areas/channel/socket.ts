// The channel socket: one WebSocket for the channel being visited ("/ws/channel/{id}"), shared by
// its subscribers. Right after it opens it sends one ping; a policy close (1008), or three attempts
// in a row that never opened, end it for good ("closed"); a socket that had opened and dropped is
// opened again every 3 s without limit. Binary messages in both directions are slot-tagged frames.
//
//   const off = channelSocket.subscribe(12, { onEvent, onStatus, onAudio });
//   channelSocket.sendJson({ type: 'set_muted', muted: true });
//   channelSocket.sendAudio(pcm, mySlot);        // false unless slot 1..255, even PCM and open

import { getToken } from '../../shared/session';
import { subscribeSocket, type SocketHandlers, type SocketStatus, type SocketSubscription } from '../../shared/socket';
import { posId } from './api';
import type { ChannelEvent } from './types';

export const POLICY_CLOSE = 1008;
export const MAX_FAILED_OPENINGS = 3;

export interface ChannelSubscriber {
  onEvent?(e: ChannelEvent): void;
  onStatus?(s: SocketStatus): void;
  onAudio?(frame: ArrayBuffer): void;
}

export interface ChannelSocketDeps {
  subscribe(path: string, handlers: SocketHandlers<unknown>): SocketSubscription;
  token(): string | null;
  now(): number;
}

const isEvent = (m: unknown): m is ChannelEvent =>
  !!m && typeof m === 'object' && typeof (m as { type?: unknown }).type === 'string';

/** A slot-tagged frame: the slot byte, then the PCM. */
export function slotFrame(pcm: ArrayBuffer, slot: number): ArrayBuffer {
  const out = new Uint8Array(pcm.byteLength + 1);
  out[0] = slot;
  out.set(new Uint8Array(pcm), 1);
  return out.buffer;
}

export function createChannelSocket(over: Partial<ChannelSocketDeps> = {}) {
  const deps: ChannelSocketDeps = { subscribe: subscribeSocket, token: getToken, now: Date.now, ...over };
  const subscribers = new Set<ChannelSubscriber>();
  let channelId: number | null = null;
  let token: string | null = null;
  let sub: SocketSubscription | null = null;
  let status: SocketStatus = 'closed';

  const each = (fn: (s: ChannelSubscriber) => void) => {
    for (const s of [...subscribers]) {
      if (!subscribers.has(s)) continue;
      try {
        fn(s);
      } catch (e) {
        console.error('[channel] a socket handler failed', e);
      }
    }
  };

  function close(): void {
    sub?.dispose();
    sub = null;
    channelId = null;
    token = null;
    status = 'closed';
  }

  function open(id: number, tok: string): void {
    close();
    channelId = id;
    token = tok;
    status = 'connecting';
    const mine: { s: SocketSubscription | null; ping: boolean } = { s: null, ping: false };
    const ping = () => {
      if (mine.s) mine.s.send({ type: 'ping', t: deps.now() });
      else mine.ping = true; // opened while subscribing: sent right after
    };
    mine.s = deps.subscribe(`/ws/channel/${id}`, {
      onMessage: (m) => {
        if (sub === mine.s && isEvent(m)) each((s) => s.onEvent?.(m));
      },
      onBinary: (b) => {
        if (sub === mine.s) each((s) => s.onAudio?.(b));
      },
      onStatus: (st) => {
        if (mine.s !== null && sub !== mine.s) return;
        status = st;
        if (st === 'open') ping();
        each((s) => s.onStatus?.(st));
      },
      giveUp: ({ code, failed }) => code === POLICY_CLOSE || failed >= MAX_FAILED_OPENINGS,
    });
    sub = mine.s;
    if (mine.ping) ping();
  }

  return {
    subscribe(id: number, handlers: ChannelSubscriber): () => void {
      const tok = deps.token();
      if (!tok) {
        handlers.onStatus?.('closed');
        return () => {};
      }
      const cid = posId(id);
      if (!sub || channelId !== cid || token !== tok) {
        subscribers.clear(); // subscribers of another channel or token lose their socket
        open(cid, tok);
      }
      subscribers.add(handlers);
      handlers.onStatus?.(status === 'open' ? 'open' : status === 'closed' ? 'closed' : 'connecting');
      return () => {
        if (!subscribers.delete(handlers)) return;
        if (subscribers.size === 0) close();
      };
    },
    sendJson(message: unknown): boolean {
      return sub?.send(message) ?? false;
    },
    sendAudio(pcm: ArrayBuffer, slot: number): boolean {
      if (!Number.isInteger(slot) || slot < 1 || slot > 255) return false;
      if (!pcm || pcm.byteLength === 0 || pcm.byteLength % 2 !== 0) return false;
      if (!sub || status !== 'open') return false;
      return sub.send(slotFrame(pcm, slot));
    },
    channelId: () => channelId,
  };
}

export type ChannelSocket = ReturnType<typeof createChannelSocket>;

/** The page's channel socket. */
export const channelSocket = createChannelSocket();

/** A frame the channel microphone tagged itself: sent through the same guards as `sendAudio`. */
export function sendTagged(socket: ChannelSocket, frame: ArrayBuffer): boolean {
  if (frame.byteLength < 2) return false;
  const slot = new Uint8Array(frame, 0, 1)[0]!;
  return socket.sendAudio(frame.slice(1), slot);
}
