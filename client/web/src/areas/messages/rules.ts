// What the messages area computes: unread counts of the system lists, the masked notification
// text, the overlay's system items and channels, time labels and the merge of live messages.

import type { Announcement, Notification, PrivateMessage, SystemList } from './api';

/** The list's unread count: a finite `unread_count` (never below 0), else its items whose read
 *  flag is false (`read` on notifications, `is_read` on announcements). */
export function listUnread(
  list: SystemList<Notification> | SystemList<Announcement> | null | undefined,
  kind: 'notification' | 'announcement',
): number {
  const n = list?.unread_count;
  if (typeof n === 'number' && Number.isFinite(n)) return Math.max(0, n);
  const items: ReadonlyArray<Record<string, unknown>> = Array.isArray(list?.items)
    ? (list.items as unknown as Record<string, unknown>[])
    : [];
  const flag = kind === 'notification' ? 'read' : 'is_read';
  return items.filter((i) => i?.[flag] === false).length;
}

const MASKED = { title: '系统通知', content: '你有一条新的通知' } as const;

/** The title and content a notification shows: masked while its area's flag is off. */
export function notificationText(
  n: Notification,
  flags: { sect: boolean; channel: boolean },
): { title: string; content: string } {
  if ((n.type === 'sect' && !flags.sect) || (n.type === 'channel_invite' && !flags.channel)) return { ...MASKED };
  return { title: n.title || '系统通知', content: n.content ?? '' };
}

export type ChannelKey = 'activity' | 'official' | 'notice';

export interface SystemItem {
  key: string;
  direction: 'system';
  source: 'notification' | 'announcement';
  id: number;
  kind: string;
  title: string;
  content: string;
  linkUrl: string | null;
  linkText: string | null;
  created_at: string;
  read: boolean;
}

/** Both lists as system items, oldest first (ties by key). */
export function systemItems(
  notifications: readonly Notification[],
  announcements: readonly Announcement[],
  flags: { sect: boolean; channel: boolean },
): SystemItem[] {
  const items: SystemItem[] = [
    ...notifications.map((n): SystemItem => {
      const t = notificationText(n, flags);
      return {
        key: `notification-${n.id}`,
        direction: 'system',
        source: 'notification',
        id: n.id,
        kind: n.type ?? '',
        title: t.title,
        content: t.content,
        linkUrl: null,
        linkText: null,
        created_at: n.created_at ?? '',
        read: n.read === true,
      };
    }),
    ...announcements.map((a): SystemItem => ({
      key: `announcement-${a.id}`,
      direction: 'system',
      source: 'announcement',
      id: a.id,
      kind: a.kind ?? '',
      title: a.title ?? '',
      content: a.content ?? '',
      linkUrl: a.link_url ?? null,
      linkText: a.link_text ?? null,
      created_at: a.created_at ?? '',
      read: a.is_read === true,
    })),
  ];
  return items.sort((x, y) =>
    x.created_at < y.created_at ? -1 : x.created_at > y.created_at ? 1 : x.key < y.key ? -1 : x.key > y.key ? 1 : 0,
  );
}

/** The channel an item belongs to. */
export function channelOf(item: SystemItem): ChannelKey {
  if (item.source === 'announcement' && (item.kind === 'activity' || item.kind === 'official')) return item.kind;
  return 'notice';
}

// ---------------------------------------------------------------- time labels

const pad = (n: number) => String(n).padStart(2, '0');

/** A timestamp ("2024-09-28 10:00:00", ISO too) as the lists show it: "10:00" today, "昨天 10:00",
 *  "09-28 10:00" earlier this year, "2023-09-28 10:00" in other years; "" when unparsable. */
export function timeLabel(value: string | null | undefined, now: Date = new Date()): string {
  if (typeof value !== 'string' || value.trim() === '') return '';
  const text = value
    .trim()
    .replace(' ', 'T')
    .replace(/(\.\d{3})\d+/, '$1');
  const t = new Date(text);
  if (Number.isNaN(t.getTime())) return '';
  const hm = `${pad(t.getHours())}:${pad(t.getMinutes())}`;
  const sameDay = (a: Date, b: Date) =>
    a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
  if (sameDay(t, now)) return hm;
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (sameDay(t, yesterday)) return `昨天 ${hm}`;
  if (t.getFullYear() === now.getFullYear()) return `${pad(t.getMonth() + 1)}-${pad(t.getDate())} ${hm}`;
  return `${t.getFullYear()}-${pad(t.getMonth() + 1)}-${pad(t.getDate())} ${hm}`;
}

// ---------------------------------------------------------------- live messages

/** Merges messages in by id (a later copy replaces an earlier one), ordered by `created_at`,
 *  ties by id. */
export function mergeMessages(list: readonly PrivateMessage[], incoming: readonly PrivateMessage[]): PrivateMessage[] {
  const byId = new Map<number, PrivateMessage>();
  for (const m of [...list, ...incoming]) byId.set(m.id, m);
  return [...byId.values()].sort((a, b) => {
    const x = a.created_at ?? '';
    const y = b.created_at ?? '';
    return x < y ? -1 : x > y ? 1 : a.id - b.id;
  });
}

/** Replaces the optimistic message by the stored one; the socket's echo of the stored one may
 *  have arrived first, so the stored id shows once either way. */
export function settleOptimistic(
  list: readonly PrivateMessage[],
  optimisticId: number,
  stored: PrivateMessage,
): PrivateMessage[] {
  return mergeMessages(
    list.filter((m) => m.id !== optimisticId),
    [stored],
  );
}

/** The user's messages created at or before `readAt` marked read. */
export function markReadUpTo(list: readonly PrivateMessage[], userId: number, readAt: string): PrivateMessage[] {
  return list.map((m) =>
    m.sender_id === userId && !m.read_at && (m.created_at ?? '') <= readAt && m.id > 0 ? { ...m, read_at: readAt } : m,
  );
}
