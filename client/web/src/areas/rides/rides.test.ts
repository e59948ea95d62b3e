// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { HttpError } from '../../shared/http';
import { quickErrorText } from './quick';
import { assemblyStatusLabel, cancelRefund, rideErrorText, rideStatusLabel, tierOptions, wallFigures } from './rides';

describe('ride vocabulary', () => {
  it.each([
    [
      'every positive tier in vocabulary order',
      { standard: 20, solo: 50, comfort: 28, premium: 45 },
      ['standard:20', 'comfort:28', 'premium:45', 'solo:50'],
    ],
    [
      'zero, negative, infinite and text prices are left out',
      { standard: 0, comfort: -3, premium: Infinity, solo: '50' },
      [],
    ],
    ['one usable tier', { comfort: 12.5 }, ['comfort:12.5']],
  ])('tier options: %s', (_l, tiers, keys) => {
    expect(tierOptions({ game: 'g', tiers: tiers as never }).map((t) => `${t.key}:${t.price}`)).toEqual(keys);
  });
  it('no price or no tiers gives no option', () => {
    expect(tierOptions(null)).toEqual([]);
    expect(tierOptions({ game: 'g' })).toEqual([]);
  });

  it.each([
    ['open', '待接单'],
    ['assembling', '拼单中'],
    ['assembled', '已成局'],
    ['order_created', '已成局'],
    ['refunded', '已结束'],
    ['', '已结束'],
  ])('customer status %s reads %s', (status, label) => expect(rideStatusLabel(status)).toBe(label));

  it.each([
    [{ status: 'pooling' }, '拼单中'],
    [{ status: 'assembling' }, '拼单中'],
    [{ status: 'assembling', order_id: 9 }, '已成局'],
    [{ status: 'formed' }, '已成团'],
    [{ status: 'assembled' }, '已成局'],
    [{ status: 'expired' }, '已过期'],
    [{ status: 'cancelled' }, '已取消'],
    [{ status: 'other' }, '进行中'],
  ])('assembly %o reads %s', (a, label) => expect(assemblyStatusLabel(a)).toBe(label));

  it.each([
    ['250 over 3 h', { bid_stones: 250, quantity: 3 }, { hours: 3, unit: 83, income: 250 }],
    ['quantity 0 counts as 1 h', { bid_stones: 60, quantity: 0 }, { hours: 1, unit: 60, income: 60 }],
    ['a missing quantity counts as 1 h', { bid_stones: 45 }, { hours: 1, unit: 45, income: 45 }],
  ])('wall figures: %s', (_l, r, want) => expect(wallFigures(r)).toEqual(want));

  it.each([
    ['assembling 99 gives 79', 'assembling', 99, 79],
    ['open 99 gives all 99', 'open', 99, 99],
  ])('cancel refund: %s', (_l, status, bid, back) => expect(cancelRefund({ status, bid_stones: bid })).toBe(back));
});

describe('error texts', () => {
  const http = (code: string, message = '接单失败 (409)', status = 409) => new HttpError(message, status, code);
  it.each([
    ['a fixed text wins over the detail', http('RIDE_TAKEN', '被抢了'), '顺风单已被接单，看看别的需求吧'],
    ['the detail wins over a default', http('RIDE_ASSEMBLY_FULL', '已满 3 人'), '已满 3 人'],
    ['without a detail the default', http('RIDE_ASSEMBLY_FULL'), '拼装会话已满，无法再加入'],
    ['identity', http('IDENTITY_VERIFICATION_REQUIRED', 'x', 403), '顺风单需要先完成实名认证'],
    ['another code with a detail', http('ODD', '奇怪'), '奇怪'],
    ['another code without a detail: the fallback', http('ODD'), '接单失败，请重试'],
    ['not an HttpError: its message', new Error('断网'), '断网'],
  ])('ride: %s', (_l, e, text) => expect(rideErrorText(e, '接单失败，请重试')).toBe(text));

  it.each([
    ['closed', http('QUICK_ORDER_REQUEST_CLOSED', '已关闭'), '该需求已关闭或已付款，请重新发布'],
    ['partner invalid with a detail', http('QUICK_ORDER_PARTNER_INVALID', '陪玩 3 已下线'), '陪玩 3 已下线'],
    ['partner invalid without one', http('QUICK_ORDER_PARTNER_INVALID'), '所选陪玩当前不可接单，请刷新候选后重选'],
    ['balance', http('INSUFFICIENT_STONE_BALANCE', '余额不够'), '灵石余额不足，请充值后重试'],
    ['unknown without a detail', http('X'), '操作失败'],
  ])('quick: %s', (_l, e, text) => expect(quickErrorText(e)).toBe(text));
});
