// Opens the private chat with a user: sets the page store's pending chat peer, which the main
// window turns into the chat with that user.
//
//   openPrivateChat({ user_id: 7, nickname: '阿北', avatar_url: null });

import { pageStore } from '../boot/pageStore';
import type { AppStore } from '../store';

export interface ChatPeer {
  user_id: number;
  nickname?: string | null;
  avatar_url?: string | null;
}

export function openPrivateChat(user: ChatPeer, store: AppStore | null = pageStore()): void {
  store?.getState().actions.chat.setPendingChatPeer({
    user_id: user.user_id,
    nickname: user.nickname ?? '',
    avatar_url: user.avatar_url ?? null,
  });
}
