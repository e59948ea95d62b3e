// `chat`: unread counts by peer and of system messages, the chat on screen and the peer whose
// chat the shell should open.

import { named, type SectionContext } from './common';

/** A user whose private chat the shell opens. */
export interface PendingChatPeer {
  user_id: number;
  nickname?: string | null;
  avatar_url?: string | null;
}

export interface ChatState {
  unreadByPeer: Record<string, number>;
  systemUnread: number;
  openSessionId: number | string | null;
  pendingChatPeer: PendingChatPeer | null;
}

export const initialChat = (): ChatState => ({
  unreadByPeer: {},
  systemUnread: 0,
  openSessionId: null,
  pendingChatPeer: null,
});

export function chatActions({ patch }: SectionContext) {
  return {
    setChatUnread: named('chat/setChatUnread', (map: Record<string, number>) =>
      patch('chat', () => ({ unreadByPeer: { ...map } })),
    ),
    bumpChatUnread: named('chat/bumpChatUnread', (peerId: number | string) =>
      patch('chat', (c) => ({
        unreadByPeer: { ...c.unreadByPeer, [String(peerId)]: (c.unreadByPeer[String(peerId)] ?? 0) + 1 },
      })),
    ),
    clearChatUnread: named('chat/clearChatUnread', (peerId: number | string) =>
      patch('chat', (c) => {
        const next = { ...c.unreadByPeer };
        delete next[String(peerId)];
        return { unreadByPeer: next };
      }),
    ),
    setSystemUnread: named('chat/setSystemUnread', (n: number) =>
      patch('chat', () => ({ systemUnread: Math.max(0, n) })),
    ),
    decrementSystemUnread: named('chat/decrementSystemUnread', () =>
      patch('chat', (c) => ({ systemUnread: Math.max(0, c.systemUnread - 1) })),
    ),
    setOpenChatSession: named('chat/setOpenChatSession', (id: number | string | null) =>
      patch('chat', () => ({ openSessionId: id })),
    ),
    setPendingChatPeer: named('chat/setPendingChatPeer', (peer: PendingChatPeer | null) =>
      patch('chat', () => ({ pendingChatPeer: peer })),
    ),
    resetChatUnread: named('chat/resetChatUnread', () => patch('chat', () => ({ unreadByPeer: {}, systemUnread: 0 }))),
  };
}
