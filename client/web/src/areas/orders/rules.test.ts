// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Order } from '../market';
import { joinableGroups } from './OrderCenter';
import {
  codePoints,
  convertDifference,
  equalRatios,
  fellowBuyers,
  groupDate,
  groupErrorText,
  groupRatios,
  mergeMessages,
  mergeStoreOrders,
  nextSeatIndex,
  pictureRefusal,
  ratioText,
  readGroup,
  seatAmounts,
  teamCombinations,
  combinationFields,
  type GroupOrder,
} from './rules';
import { chatMessageFor } from './orderSocket';
import { HttpError } from '../../shared/http';

const group = (over: Record<string, unknown>) => readGroup({ id: 1, ...over }) as GroupOrder;

describe('group math', () => {
  it.each([
    [2, []],
    [22, []],
    [undefined, []],
    ['abc', []],
    [
      5.9,
      [
        { mates: 3, partners: 1 },
        { mates: 2, partners: 2 },
        { mates: 1, partners: 3 },
      ],
    ],
    [3, [{ mates: 1, partners: 1 }]],
  ])('team size %s → %j', (t, want) => {
    expect(teamCombinations(t)).toEqual(want);
  });

  it('a combination creates the paying seats and the partners', () => {
    expect(combinationFields({ mates: 2, partners: 2 })).toEqual({ team_size: 3, partner_count: 2 });
  });

  it.each([
    ['7 seats of ratios', () => equalRatios(7), [1432, 1428, 1428, 1428, 1428, 1428, 1428]],
    ['3 seats of ratios', () => equalRatios(3), [3334, 3333, 3333]],
    ['100 stones over 7', () => seatAmounts(100, 7), [16, 14, 14, 14, 14, 14, 14]],
    [
      '[5000,5000] for 3 seats is ignored',
      () => groupRatios({ seat_count: 3, ratios_bp: [5000, 5000] }),
      [3334, 3333, 3333],
    ],
    ['own ratios that fit are kept', () => groupRatios({ seat_count: 2, ratios_bp: [6000, 4000] }), [6000, 4000]],
    [
      'ratios not summing to 10000 are ignored',
      () => groupRatios({ seat_count: 2, ratios_bp: [6000, 3000] }),
      [5000, 5000],
    ],
  ])('%s', (_name, run, want) => {
    expect(run()).toEqual(want);
  });

  it.each([
    [3, 3, 2],
    [0, 3, 0],
    [-1, 3, 0],
    [1, 3, 1],
  ])('joined %i of %i previews seat %i', (joined, seats, want) => {
    expect(nextSeatIndex(joined, seats)).toBe(want);
  });

  it.each([
    [3334, '33.3%'],
    [5000, '50%'],
    [1428, '14.3%'],
    [10000, '100%'],
  ])('ratio %i → %s', (bp, want) => {
    expect(ratioText(bp)).toBe(want);
  });

  it('fellow buyers use the mate fields when given, else the seats less the initiator', () => {
    expect(fellowBuyers(group({ seat_count: 4, joined_count: 2 }))).toEqual({ slots: 3, joined: 1, missing: 2 });
    expect(fellowBuyers(group({ seat_count: 4, joined_count: 2, mate_slots: 2, mate_joined_count: 2 }))).toEqual({
      slots: 2,
      joined: 2,
      missing: 0,
    });
  });

  it('convert-to-solo difference is the total less an even share, never negative', () => {
    expect(convertDifference({ total_stones: 100, seat_count: 3 })).toBe(67);
    expect(convertDifference({ total_stones: 0, seat_count: 0 })).toBe(0);
  });
});

describe('group readers', () => {
  it('drops records without a positive id and reads defaults', () => {
    expect(readGroup({ id: 0 })).toBeNull();
    expect(readGroup('x')).toBeNull();
    const g = group({
      status: 'weird',
      ratios_bp: ['5000', 5000],
      quantity: '3',
      allow_solo: 'yes',
      required_gender: '其他',
      game_mode: 'x',
    });
    expect([
      g.seat_count,
      g.joined_count,
      g.partner_type,
      g.status,
      g.ratios_bp,
      g.quantity,
      g.allow_solo,
      g.required_gender,
      g.game_mode,
    ]).toEqual([1, 1, 'play', 'ended', [5000, 5000], 3, false, '', '']);
  });

  it.each([
    ['2026-12-27T10:05:00', '今天 10:05'],
    ['2026-12-26T23:59:00', '昨天 23:59'],
    ['2026-11-03T08:00:00', '11-03 08:00'],
    ['', '—'],
    ['garbage', '—'],
  ])('date %s → %s', (value, want) => {
    expect(groupDate(value, new Date(2026, 11, 27, 12, 0, 0))).toBe(want);
  });

  it.each([
    [new HttpError('满了', 409, 'GROUP_FULL'), '拼单人数已满，看看别的拼单吧'],
    [new HttpError('', 409, 'GROUP_CLOSED'), '拼单已关闭（成团后不可退出，退款只发生在陪玩拒单或整单取消）'],
    [new HttpError('余额不够', 409, 'INSUFFICIENT_STONE_BALANCE'), '余额不够'],
    [new HttpError('x', 403, 'IDENTITY_VERIFICATION_REQUIRED'), '拼单需要先完成实名认证'],
    [new HttpError('服务器忙', 500, 'OTHER'), '服务器忙'],
    // No server detail: the client's "lead-in (status)" gives way to the fixed text.
    [
      new HttpError('加入拼单失败 (409)', 409, 'GROUP_CLOSED'),
      '拼单已关闭（成团后不可退出，退款只发生在陪玩拒单或整单取消）',
    ],
    [new HttpError('加入拼单失败 (402)', 402, 'INSUFFICIENT_STONE_BALANCE'), '灵石不足，请先充值'],
    [new HttpError('加入拼单失败 (409)', 409, 'GROUP_SEAT_LIMIT'), '你同时参与的拼单已到上限'],
    [new HttpError('退出拼单失败 (500)', 500), '拼单操作失败，请重试'],
    [new Error(''), '拼单操作失败，请重试'],
  ])('error %#', (e, want) => {
    expect(groupErrorText(e)).toBe(want);
  });

  it('joinable: forming, a free seat, not started by me, not mine', () => {
    const pool = [
      group({ id: 1, status: 'forming', seat_count: 3, joined_count: 1, initiator_user_id: 9 }),
      group({ id: 2, status: 'forming', seat_count: 3, joined_count: 3, initiator_user_id: 9 }),
      group({ id: 3, status: 'full', seat_count: 3, joined_count: 1, initiator_user_id: 9 }),
      group({ id: 4, status: 'forming', seat_count: 3, joined_count: 1, initiator_user_id: 7 }),
      group({ id: 5, status: 'forming', seat_count: 3, joined_count: 1, initiator_user_id: 9 }),
    ];
    expect(joinableGroups(pool, [pool[4]!], 7).map((g) => g.id)).toEqual([1]);
  });
});

describe('list merge from the store', () => {
  const item = (id: number, over: Partial<Order> = {}): Order => ({ id, user_id: 1, status: 'pending', ...over });
  it.each<[string, Order[], Record<string, Order>, number | null, Array<Partial<Order>>]>([
    [
      'a copy replaces the item',
      [item(1)],
      { 1: item(1, { status: 'in_progress' }) },
      1,
      [{ id: 1, status: 'in_progress' }],
    ],
    [
      'a copy without candidates or transfer keeps the item’s',
      [item(1, { candidates: [{ partner_id: 5 }], transfer: { can_transfer: true } })],
      { 1: item(1, { grabbed_count: 1 }) },
      1,
      [{ id: 1, candidates: [{ partner_id: 5 }], transfer: { can_transfer: true }, grabbed_count: 1 }],
    ],
    [
      'has_reviewed never returns to false',
      [item(1, { has_reviewed: true })],
      { 1: item(1, { has_reviewed: false }) },
      1,
      [{ id: 1, has_reviewed: true }],
    ],
    [
      'another user’s orders are left out',
      [item(1)],
      { 2: item(2, { user_id: 9 }), 1: item(1, { user_id: 9, status: 'x' }) },
      1,
      [{ id: 1, status: 'pending' }],
    ],
    [
      'new orders come first, newest first',
      [item(1)],
      { 3: item(3), 5: item(5) },
      1,
      [{ id: 5 }, { id: 3 }, { id: 1 }],
    ],
    ['no caller: the list unchanged', [item(1)], { 3: item(3) }, null, [{ id: 1 }]],
  ])('%s', (_name, list, store, me, want) => {
    const out = mergeStoreOrders(list, store, me);
    expect(out.map((o) => Object.fromEntries(Object.keys(want[out.indexOf(o)] ?? {}).map((k) => [k, o[k]])))).toEqual(
      want,
    );
    expect(out).toHaveLength(want.length);
  });
});

describe('chat', () => {
  it('one message per id, in id order', () => {
    const a = { id: 2, content: 'b' };
    expect(
      mergeMessages(
        [{ id: 3, content: 'c' }, a],
        [
          { id: 1, content: 'a' },
          { id: 2, content: 'b2' },
        ],
      ).map((m) => `${m.id}${m.content}`),
    ).toEqual(['1a', '2b2', '3c']);
  });
  it('a socket frame counts only for its order and type', () => {
    const msg = { id: 4, content: 'x' };
    expect(chatMessageFor({ type: 'message', order_id: 7, message: msg }, 7)).toBe(msg);
    expect(chatMessageFor({ type: 'message', order_id: 8, message: msg }, 7)).toBeNull();
    expect(chatMessageFor({ type: 'typing', order_id: 7, message: msg }, 7)).toBeNull();
  });
  it.each([
    [{ type: 'image/png', size: 5 * 1024 * 1024 }, null],
    [{ type: 'image/png', size: 5 * 1024 * 1024 + 1 }, '图片不能超过 5MB'],
    [{ type: 'text/plain', size: 10 }, '请选择图片文件'],
  ])('picture %j → %s', (file, want) => {
    expect(pictureRefusal(file)).toBe(want);
  });
  it('the transfer note counts an emoji as one', () => {
    expect(codePoints('😀'.repeat(200))).toBe(200);
  });
});
