// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { PrivateMessage } from './api';
import {
  channelOf,
  listUnread,
  markReadUpTo,
  mergeMessages,
  notificationText,
  settleOptimistic,
  systemItems,
  timeLabel,
} from './rules';

describe('unread count of a list', () => {
  const notes = [{ id: 1, read: false }, { id: 2, read: true }, { id: 3, read: false }, { id: 4 }];
  const anns = [
    { id: 1, is_read: false },
    { id: 2, is_read: true },
    { id: 3, read: false },
  ];
  it.each([
    ['finite count', 4, 'notification', notes, 4],
    ['negative count', -3, 'notification', notes, 0],
    ['NaN falls back', Number.NaN, 'notification', notes, 2],
    ['infinity falls back', Number.POSITIVE_INFINITY, 'notification', notes, 2],
    ['missing count, notifications read `read`', undefined, 'notification', notes, 2],
    ['missing count, announcements read `is_read`', null, 'announcement', anns, 1],
    ['text count falls back', '5', 'announcement', anns, 1],
  ] as const)('%s', (_, count, kind, items, want) => {
    expect(listUnread({ items: items as never, unread_count: count as never }, kind)).toBe(want);
  });
  it('no list counts 0', () => {
    expect(listUnread(null, 'notification')).toBe(0);
  });
});

describe('notification text', () => {
  const on = { sect: true, channel: true };
  const off = { sect: false, channel: false };
  it.each([
    [
      'channel invite, channel off',
      { type: 'channel_invite', title: '邀请', content: '来语音' },
      off,
      ['系统通知', '你有一条新的通知'],
    ],
    [
      'channel invite, channel on',
      { type: 'channel_invite', title: '邀请', content: '来语音' },
      on,
      ['邀请', '来语音'],
    ],
    [
      'sect, sect off',
      { type: 'sect', title: '宗门', content: 'x' },
      { sect: false, channel: true },
      ['系统通知', '你有一条新的通知'],
    ],
    [
      'sect with only channel off',
      { type: 'sect', title: '宗门', content: 'x' },
      { sect: true, channel: false },
      ['宗门', 'x'],
    ],
    ['order without title', { type: 'order', title: '', content: '已完成' }, off, ['系统通知', '已完成']],
  ])('%s', (_, n, flags, want) => {
    const t = notificationText({ id: 1, ...n }, flags);
    expect([t.title, t.content]).toEqual(want);
  });
});

describe('system items', () => {
  it('maps both lists, orders by time then key, and sorts them into channels', () => {
    const items = systemItems(
      [
        { id: 2, type: 'channel_invite', title: '邀请', content: 'c', created_at: '2024-09-28 10:00:00', read: false },
        { id: 1, type: 'order', title: '订单', content: 'o', created_at: '2024-09-27 10:00:00', read: true },
      ],
      [
        {
          id: 9,
          kind: 'activity',
          title: '活动',
          content: 'a',
          link_url: 'https://x.test',
          link_text: '看看',
          created_at: '2024-09-28 10:00:00',
          is_read: false,
        },
        { id: 8, kind: 'official', title: '规则', content: 'r', created_at: '2024-09-29 08:00:00', is_read: true },
        { id: 7, kind: 'maintenance', title: '维护', content: 'm', created_at: '2024-09-26 08:00:00' },
      ],
      { sect: true, channel: false },
    );
    expect(items.map((i) => [i.key, channelOf(i), i.read])).toEqual([
      ['announcement-7', 'notice', false],
      ['notification-1', 'notice', true],
      ['announcement-9', 'activity', false],
      ['notification-2', 'notice', false],
      ['announcement-8', 'official', true],
    ]);
    expect(items[2]).toMatchObject({
      source: 'announcement',
      linkUrl: 'https://x.test',
      linkText: '看看',
      direction: 'system',
    });
    expect(items[3]).toMatchObject({ title: '系统通知', content: '你有一条新的通知' });
  });
});

describe('time labels', () => {
  const now = new Date(2024, 8, 28, 15, 0, 0);
  it.each([
    ['today', '2024-09-28 09:05:00', '09:05'],
    ['today with micro-seconds and T', '2024-09-28T09:05:00.123456', '09:05'],
    ['yesterday', '2024-09-27 23:59:00', '昨天 23:59'],
    ['earlier this year', '2024-01-02 08:00:00', '01-02 08:00'],
    ['another year', '2023-09-28 08:00:00', '2023-09-28 08:00'],
    ['unparsable', 'gestern', ''],
    ['empty', '', ''],
  ])('%s', (_, v, want) => {
    expect(timeLabel(v, now)).toBe(want);
  });
  it('yesterday across a month start', () => {
    expect(timeLabel('2024-09-30 20:00:00', new Date(2024, 9, 1, 8))).toBe('昨天 20:00');
  });
});

describe('live messages', () => {
  const m = (id: number, at: string, extra: Partial<PrivateMessage> = {}): PrivateMessage => ({
    id,
    session_id: 3,
    sender_id: 1,
    content: String(id),
    created_at: at,
    ...extra,
  });
  it('merges by id, ordered by time then id', () => {
    const list = [m(1, '2024-09-28 10:00:00'), m(3, '2024-09-28 10:02:00')];
    const merged = mergeMessages(list, [
      m(2, '2024-09-28 10:02:00'),
      m(1, '2024-09-28 10:00:00', { content: 'edited' }),
    ]);
    expect(merged.map((x) => [x.id, x.content])).toEqual([
      [1, 'edited'],
      [2, '2'],
      [3, '3'],
    ]);
  });
  it.each([
    ['echo before the reply', true],
    ['reply before the echo', false],
  ])('an optimistic message and its echo show once: %s', (_, echoFirst) => {
    const optimistic = m(-1727500000000, '2024-09-28 10:05:00', { pending: true });
    const stored = m(40, '2024-09-28 10:05:01');
    let list: PrivateMessage[] = [m(1, '2024-09-28 10:00:00'), optimistic];
    if (echoFirst) list = mergeMessages(list, [stored]);
    list = settleOptimistic(list, optimistic.id, stored);
    if (!echoFirst) list = mergeMessages(list, [stored]);
    expect(list.map((x) => x.id)).toEqual([1, 40]);
  });
  it("a read receipt marks the user's stored messages up to its time", () => {
    const list = [
      m(1, '2024-09-28 10:00:00'),
      m(2, '2024-09-28 10:01:00', { sender_id: 9 }),
      m(3, '2024-09-28 10:03:00'),
      m(-5, '2024-09-28 10:00:30', { pending: true }),
    ];
    expect(markReadUpTo(list, 1, '2024-09-28 10:02:00').map((x) => x.read_at ?? null)).toEqual([
      '2024-09-28 10:02:00',
      null,
      null,
      null,
    ]);
  });
  it("a read receipt exactly at a message's time marks it read; one a second earlier does not", () => {
    const list = [m(1, '2024-09-28 10:02:00')];
    expect(markReadUpTo(list, 1, '2024-09-28 10:02:00')[0]!.read_at).toBe('2024-09-28 10:02:00');
    expect(markReadUpTo(list, 1, '2024-09-28 10:01:59')[0]!.read_at ?? null).toBe(null);
  });
});
