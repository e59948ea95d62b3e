// The order socket "/api/v1/ws/order": order chat messages while an order detail is open. Nothing
// opens without a token; the shared socket client reopens it 3 s after a close and drops frames
// that are not JSON.
//
//   const off = subscribeOrderSocket((m) => { if (m.type === 'message') … });

import { subscribeSocket } from '../../shared/socket';
import { getToken } from '../../shared/session';
import type { ChatMessage } from '../market';

export const ORDER_SOCKET_PATH = '/api/v1/ws/order';

export interface OrderSocketMessage {
  type?: string;
  order_id?: number;
  message?: ChatMessage;
  [key: string]: unknown;
}

export function subscribeOrderSocket(handler: (m: OrderSocketMessage) => void): () => void {
  if (!getToken()) return () => {};
  const sub = subscribeSocket<OrderSocketMessage>(ORDER_SOCKET_PATH, {
    onMessage: (m) => {
      if (m && typeof m === 'object') handler(m);
    },
  });
  return () => sub.dispose();
}

/** The chat message a socket frame carries for this order, or null. */
export function chatMessageFor(m: OrderSocketMessage, orderId: number): ChatMessage | null {
  if (m.type !== 'message' || Number(m.order_id) !== orderId || !m.message || typeof m.message !== 'object')
    return null;
  return Number.isFinite(m.message.id) ? m.message : null;
}
