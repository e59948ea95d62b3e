// The notification list beside the title bar, toggled from the account menu: on each opening the
// newest 20 notifications and 20 announcements, newest first; a click on an unread one marks it
// read (one request per item at a time) and lowers the system unread.

import { useEffect, useRef, useState } from 'react';
import { useLatest } from '../../shared/load';
import { LAYERS } from '../../shared/ui';
import { useApp, useAppStore } from '../../shared/store';
import {
  listAnnouncements,
  listNotifications,
  markAnnouncementRead,
  markNotificationRead,
  type Announcement,
  type Notification,
} from './api';
import { listUnread, systemItems, type SystemItem } from './rules';
import './messages.css';

export const PANEL_SIZE = 20;

export function NotificationPanel({ open, onClose }: { open: boolean; onClose: () => void }) {
  const store = useAppStore();
  const flags = useApp((s) => s.features);
  // The lists as loaded; their texts follow the feature flags of the moment.
  const [lists, setLists] = useState<{ notifications: Notification[]; announcements: Announcement[] } | null>(null);
  const loads = useLatest<{ notifications: Notification[]; announcements: Announcement[]; unread: number } | null>();
  // The panel's opening: a mark answered after it closed changes nothing.
  const opening = useRef(0);
  const marking = useRef(new Set<string>());

  useEffect(() => {
    if (!open) return;
    setLists(null);
    void loads.run(
      () =>
        Promise.all([listNotifications(1, PANEL_SIZE), listAnnouncements(1, PANEL_SIZE)]).then(
          ([n, a]) => ({
            notifications: n.items.slice(0, PANEL_SIZE),
            announcements: (a.items ?? []).slice(0, PANEL_SIZE),
            unread: listUnread(n, 'notification') + listUnread(a, 'announcement'),
          }),
          () => null,
        ),
      (l) => {
        if (!l) return setLists({ notifications: [], announcements: [] });
        setLists({ notifications: l.notifications, announcements: l.announcements });
        store.getState().actions.chat.setSystemUnread(l.unread);
      },
    );
    return () => {
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a counter, not a node: marks answered after closing are dropped
      opening.current++;
      loads.cancel();
    };
  }, [open, store, loads]);

  const markRead = (item: SystemItem) => {
    if (item.read || marking.current.has(item.key)) return;
    marking.current.add(item.key);
    const id = opening.current;
    (item.source === 'notification' ? markNotificationRead(item.id) : markAnnouncementRead(item.id))
      .then(() => {
        if (id !== opening.current) return;
        setLists(
          (l) =>
            l &&
            (item.source === 'notification'
              ? { ...l, notifications: l.notifications.map((x) => (x.id === item.id ? { ...x, read: true } : x)) }
              : { ...l, announcements: l.announcements.map((x) => (x.id === item.id ? { ...x, is_read: true } : x)) }),
        );
        store.getState().actions.chat.decrementSystemUnread();
      })
      .catch(() => {})
      .finally(() => marking.current.delete(item.key));
  };

  if (!open) return null;
  const items =
    lists &&
    systemItems(lists.notifications, lists.announcements, { sect: flags.sect, channel: flags.channel }).reverse();
  return (
    <aside className="shell-panel" style={{ zIndex: LAYERS.PANEL }} data-testid="notification-panel" aria-label="通知">
      <div className="shell-panel-head">
        <h3>通知</h3>
        <button type="button" className="shell-dialog-x" aria-label="关闭" onClick={onClose}>
          ✕
        </button>
      </div>
      {items === null ? (
        <p className="shell-muted">正在加载…</p>
      ) : items.length === 0 ? (
        <p className="shell-muted">暂无通知</p>
      ) : (
        <ul className="msg-panel-list">
          {items.map((it) => (
            <li key={it.key}>
              <button
                type="button"
                className={`msg-panel-item${it.read ? '' : ' msg-unread'}`}
                data-read={it.read ? 'yes' : 'no'}
                onClick={() => markRead(it)}
              >
                <i className={`fas ${it.source === 'notification' ? 'fa-bell' : 'fa-bullhorn'}`} aria-hidden="true" />
                <span className="msg-panel-title">{it.title}</span>
                <span className="msg-panel-content">{it.content}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </aside>
  );
}
