// The unread counters behind the title bar's "消息" badge and the message sound, while signed in:
// the system unread at once and every 60 s, the per-peer unread at each chat socket open, +1 for
// another peer's message that is not on screen. Unmounting (sign-out) resets the counters.

import { useEffect } from 'react';
import { playSound, SOUNDS } from '../../shared/boot';
import { latestOnly } from '../../shared/load';
import { useAppStore } from '../../shared/store';
import { listAnnouncements, listChatSessions, listNotifications } from './api';
import { subscribeChat } from './chatSocket';
import { listUnread } from './rules';

export const SYSTEM_REFRESH_MS = 60_000;

export default function UnreadCounter() {
  const store = useAppStore();
  useEffect(() => {
    const systemLoads = latestOnly<[number, number]>();
    const peerLoads = latestOnly<Awaited<ReturnType<typeof listChatSessions>>>();
    const chat = () => store.getState().actions.chat;

    const refreshSystem = () =>
      void systemLoads.run(
        () =>
          Promise.all([
            listNotifications(1, 1).then(
              (l) => listUnread(l, 'notification'),
              () => 0,
            ),
            listAnnouncements(1, 1).then(
              (l) => listUnread(l, 'announcement'),
              () => 0,
            ),
          ]),
        ([n, a]) => chat().setSystemUnread(n + a),
      );
    const refreshPeers = () =>
      void peerLoads.run(listChatSessions, (list) => {
        const map: Record<string, number> = {};
        for (const s of list) if (Number(s.unread_count) > 0) map[String(s.peer_user_id)] = Number(s.unread_count);
        chat().setChatUnread(map);
      });

    refreshSystem();
    const timer = setInterval(refreshSystem, SYSTEM_REFRESH_MS);
    const off = subscribeChat(
      (e) => {
        if (e.type !== 'message') return;
        const s = store.getState();
        if (e.message.sender_id === s.auth.user?.id) return;
        playSound(SOUNDS.message);
        if (String(e.session_id) !== String(s.chat.openSessionId)) chat().bumpChatUnread(e.message.sender_id);
      },
      () => {
        refreshPeers();
        refreshSystem();
      },
    );
    return () => {
      systemLoads.cancel();
      peerLoads.cancel();
      clearInterval(timer);
      off();
      chat().resetChatUnread();
    };
  }, [store]);
  return null;
}
