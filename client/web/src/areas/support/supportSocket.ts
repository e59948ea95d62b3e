// The support socket ("/api/v1/support/ws"): JSON events to `onEvent`, the connection state to
// `onConnected`; reopened 3 s after a close (the shared socket client keeps one timer at most).

import { subscribeSocket, type SocketHandlers, type SocketSubscription } from '../../shared/socket';
import { getToken } from '../../shared/session';

export const SUPPORT_WS_PATH = '/api/v1/support/ws';

export function supportSocket(
  onEvent: (event: Record<string, unknown>) => void,
  onConnected: (connected: boolean) => void,
  subscribe: (path: string, h: SocketHandlers<unknown>) => SocketSubscription = subscribeSocket,
  token: () => string | null = getToken,
): () => void {
  if (!token()) {
    onConnected(false);
    return () => {};
  }
  const sub = subscribe(SUPPORT_WS_PATH, {
    onStatus: (s) => onConnected(s === 'open'),
    onMessage: (m) => {
      if (m !== null && typeof m === 'object' && !Array.isArray(m)) onEvent(m as Record<string, unknown>);
    },
  });
  return () => sub.dispose();
}
