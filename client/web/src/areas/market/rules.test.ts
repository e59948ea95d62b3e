// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { formatOrderAmount, orderStones } from '../../shared/format';
import {
  cancelConfirmText,
  canFreeOrder,
  formatMinSec,
  guaranteeTiers,
  isGroupTaken,
  isTerminal,
  isUnpaid,
  MARKUP_INTEGER_MESSAGE,
  MARKUP_RANGE_MESSAGE,
  normalizeGender,
  parseMarkup,
  priceFor,
  statusDetailLabel,
  statusListLabel,
  transferRefusalText,
  transferSecondsLeft,
  voiceRoomLabel,
} from './rules';
import type { Order, PartnerProfile } from './types';

describe('customer markup', () => {
  it.each([
    ['', { ok: true, value: 0 }],
    ['0', { ok: true, value: 0 }],
    ['10', { ok: true, value: 10 }],
    ['1000000', { ok: true, value: 1000000 }],
    [' 20 ', { ok: true, value: 20 }],
    ['5', { ok: false, value: 0, message: MARKUP_RANGE_MESSAGE }],
    ['1000001', { ok: false, value: 0, message: MARKUP_RANGE_MESSAGE }],
    ['-3', { ok: false, value: 0, message: MARKUP_INTEGER_MESSAGE }],
    ['2.5', { ok: false, value: 0, message: MARKUP_INTEGER_MESSAGE }],
  ])('%j', (text, result) => {
    expect(parseMarkup(text)).toEqual(result);
  });
  it('names the range in its messages', () => {
    expect(MARKUP_RANGE_MESSAGE).toBe('加价需填 0（不加价）或 10~1000000 灵石');
  });
});

describe('guarantee tiers', () => {
  const withTiers = (tiers: unknown[]): PartnerProfile => ({
    id: 1,
    game_prices: { 三角洲行动: { guarantee: { tiers: tiers as never } } },
  });
  it('keeps the first tier of a wan, drops bad prices and wan over 1000', () => {
    const p = withTiers([
      { price_stones: 300, wan: 5 },
      { price_stones: 200, wan: 5 },
      { price_stones: 0, wan: 3 },
      { price_stones: 100, wan: 1001 },
    ]);
    expect(guaranteeTiers(p, '三角洲行动')).toEqual([{ price_stones: 300, wan: 5 }]);
  });
  it('sorts by wan, accepts 1000, refuses fractions; no game gives none', () => {
    const p = withTiers([
      { price_stones: 900, wan: 1000 },
      { price_stones: 50, wan: 1 },
      { price_stones: 10.5, wan: 2 },
      { price_stones: 60, wan: 2.5 },
    ]);
    expect(guaranteeTiers(p, '三角洲行动').map((t) => t.wan)).toEqual([1, 1000]);
    expect(guaranteeTiers(p, null)).toEqual([]);
  });
});

describe('order rules', () => {
  it.each([
    [
      { pay_status: 'unpaid', pay_currency: 'stone', stones_amount: 500 },
      '该订单尚未付款，取消不产生退款。确认取消吗？',
    ],
    [
      { pay_status: 'paid', pay_currency: 'stone', stones_amount: 500 },
      '该订单已支付，取消后将全额退还 500 灵石。确认取消吗？',
    ],
    [{ pay_status: 'paid', pay_currency: 'cny', total_price: 5000 }, '该订单已支付，取消后将全额退款。确认取消吗？'],
  ])('cancel text of %j', (o, text) => {
    expect(cancelConfirmText({ id: 1, ...o } as Order)).toBe(text);
  });

  it.each([
    ['pending', true, false],
    ['pending_payment', true, false],
    ['in_progress', false, false],
    ['settled', false, true],
    ['transferred', false, true],
    ['disputed', false, false],
  ])('%s: unpaid %s, terminal %s', (status, unpaid, terminal) => {
    expect([isUnpaid({ id: 1, status }), isTerminal({ id: 1, status })]).toEqual([unpaid, terminal]);
  });

  it('a group order with an assigned partner is taken', () => {
    expect([
      isGroupTaken({ id: 1, order_kind: 'group', partner_id: 9 }),
      isGroupTaken({ id: 1, order_kind: 'group', partner_id: 0 }),
      isGroupTaken({ id: 1, partner_id: 9 }),
    ]).toEqual([true, false, false]);
  });

  it.each([
    [{ status: 'in_progress', pay_currency: 'stone', free_order: { enabled: true, max_stones: 50 } }, true],
    [{ status: 'to_confirm', pay_currency: 'stone', free_order: { enabled: true, max_stones: 50 } }, true],
    [{ status: 'settled', pay_currency: 'stone', free_order: { enabled: true, max_stones: 50 } }, false],
    [{ status: 'in_progress', pay_currency: 'cny', free_order: { enabled: true, max_stones: 50 } }, false],
    [{ status: 'in_progress', pay_currency: 'stone', free_order: { enabled: true, max_stones: 0 } }, false],
  ])('free order possible for %j: %s', (o, yes) => {
    expect(canFreeOrder({ id: 1, ...o } as Order)).toBe(yes);
  });

  it('a stone order without stones counts its fen rounded', () => {
    const o = { id: 1, pay_currency: 'stone', stones_amount: 0, total_price: 4995 };
    expect([orderStones(o), formatOrderAmount(o)]).toEqual([500, '500.00']);
  });

  it.each([
    ['pending_payment', '待付款', '待支付', 'danger'],
    ['pending', '待接单', '等待接单', 'muted'],
    ['to_confirm', '待确认', '待确认', 'warning'],
    ['mystery', 'mystery', 'mystery', 'muted'],
    ['toString', 'toString', 'toString', 'muted'],
  ])('status %s', (status, detail, list, tone) => {
    expect([statusDetailLabel(status), statusListLabel(status)]).toEqual([detail, { label: list, tone }]);
  });
});

describe('transfer time left', () => {
  const server = Date.parse('2026-12-26T10:00:00Z');
  const order: Order = {
    id: 1,
    transfer: { server_now: '2026-12-26T10:00:00Z', window_ends_at: '2026-12-26T10:10:00Z', remaining_seconds: 42 },
  };
  it.each([
    [server + 30_000, '09:30'],
    [server - 60_000, '10:00'],
    [server + 11 * 60_000, '00:00'],
  ])('at %d: %s', (now, shown) => {
    expect(formatMinSec(transferSecondsLeft(order, now))).toBe(shown);
  });
  it('without times uses remaining_seconds, never below 0', () => {
    expect(
      transferSecondsLeft({
        id: 1,
        transfer: { window_ends_at: 'bad', server_now: '2026-12-26T10:00:00Z', remaining_seconds: 42 },
      }),
    ).toBe(42);
    expect(transferSecondsLeft({ id: 1, transfer: { remaining_seconds: -5 } })).toBe(0);
    expect(formatMinSec(75 * 60 + 3)).toBe('75:03');
  });
});

describe('price of a partner for a game', () => {
  const p: PartnerProfile = {
    id: 1,
    price: 80,
    price_unit: '局',
    game_prices: {
      英雄联盟: { unit: { price: 0, price_unit: '小时' } },
      无畏契约: { unit: { price: 120, price_unit: '小时' } },
      CS2: { unit: { price: 60 } },
    },
  };
  it.each([
    ['英雄联盟', { price: 80, unit: '局', priceType: 'match' }],
    ['无畏契约', { price: 120, unit: '小时', priceType: 'duration' }],
    ['CS2', { price: 60, unit: '局', priceType: 'match' }],
    [null, { price: 80, unit: '局', priceType: 'match' }],
  ])('%s', (game, price) => {
    expect(priceFor(p, game)).toEqual(price);
  });
});

describe('labels', () => {
  it.each([
    ['oopz', 'Oopz'],
    ['', '其他'],
    [null, '其他'],
    ['zoom', '语音房'],
  ])('voice room %j → %s', (key, label) => {
    expect(voiceRoomLabel(key)).toBe(label);
  });
  it('gender: only 男 and 女 count', () => {
    expect(['男', '女', '其他', undefined].map(normalizeGender)).toEqual(['男', '女', '', '']);
  });
  it('transfer refusals by code, else the message, else the fallback', () => {
    expect(transferRefusalText('ORDER_TRANSFER_WINDOW_CLOSED', 'x')).toBe('已超过 10 分钟，如需反馈请走售后申诉');
    expect(transferRefusalText('SOMETHING', '服务繁忙')).toBe('服务繁忙');
    expect(transferRefusalText(undefined, '')).toBe('转单失败');
  });
});
