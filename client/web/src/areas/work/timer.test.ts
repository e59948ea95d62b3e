// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Order } from '../market';
import {
  amountClock,
  canReview,
  freeOrderRefund,
  freeOrderShare,
  freeOrderValues,
  needsAutoEnd,
  partyName,
  partyNumber,
  pillSeconds,
  pillSpec,
  reviewDaysLeft,
  reviewStateText,
  shortClock,
  timerButtons,
  timerModel,
  validPercent,
} from './timer';

const NOW = Date.parse('2026-03-10T12:00:00');
const iso = (ms: number) => new Date(ms).toISOString();

describe('timer model', () => {
  it.each([
    ['3000 of 3600 used: 600 left warns', 3000, 3600, true, 600],
    ['3599 of 3600 used still warns', 3599, 3600, true, 1],
    ['2999 of 3600 used: 601 left does not warn', 2999, 3600, false, 601],
    ['all used: ended, no warning', 3600, 3600, false, 0],
  ])('%s', (_l, used, total, warning, remaining) => {
    const m = timerModel({ total, used, status: 'running', now: NOW });
    expect(m.warning).toBe(warning);
    expect(m.remaining).toBe(remaining);
    expect(m.status).toBe(remaining === 0 ? 'ended' : 'running');
  });

  it('a running timer counts the whole seconds since its last start, capped at the total', () => {
    expect(
      timerModel({ total: 3600, used: 100, status: 'running', lastStartedAt: iso(NOW - 10_900), now: NOW }).used,
    ).toBe(110);
    expect(
      timerModel({ total: 3600, used: 100, status: 'paused', lastStartedAt: iso(NOW - 10_900), now: NOW }).used,
    ).toBe(100);
    expect(
      timerModel({ total: 200, used: 100, status: 'running', lastStartedAt: iso(NOW - 500_000), now: NOW }),
    ).toMatchObject({ used: 200, status: 'ended', progress: 1 });
    expect(timerModel({ total: 0, used: 5, status: null, now: NOW })).toMatchObject({
      status: 'preparing',
      progress: 0,
      warning: false,
    });
  });

  it.each([
    [7200, amountClock, '2小时 00分'],
    [3660, amountClock, '1小时 01分'],
    [59, amountClock, '00:59'],
    [59, shortClock, '00:59'],
    [6001, shortClock, '100:01'],
  ])('%i s reads %s', (s, f, text) => expect(f(s)).toBe(text));

  const timed = (extra: Partial<Order>): Order => ({
    id: 1,
    status: 'in_progress',
    price_type: 'duration',
    service_total_seconds: 3600,
    ...extra,
  });

  it('asks for the automatic end only when a running timed order has run out', () => {
    expect(needsAutoEnd(timed({ service_status: 'running', service_used_seconds: 3600 }), NOW)).toBe(true);
    expect(needsAutoEnd(timed({ service_status: 'running', service_used_seconds: 3599 }), NOW)).toBe(false);
    expect(needsAutoEnd(timed({ service_status: 'ended', service_used_seconds: 3600 }), NOW)).toBe(false);
    expect(needsAutoEnd(timed({ service_status: 'paused', service_used_seconds: 3600 }), NOW)).toBe(false);
    expect(needsAutoEnd(timed({ service_used_seconds: 3600 }), NOW)).toBe(true);
  });

  it.each([
    ['partner, preparing', 'runner', { service_status: 'preparing' }, '询问开启计时', null],
    [
      'partner, start asked',
      'runner',
      { service_status: 'preparing', service_start_requested: true },
      null,
      '等待老板确认开启',
    ],
    [
      'customer, start asked',
      'customer',
      { service_status: 'preparing', service_start_requested: true },
      '同意并开始计时',
      null,
    ],
    ['customer, not asked', 'customer', { service_status: 'preparing' }, null, '等待陪玩发起计时'],
    ['paused', 'customer', { service_status: 'paused', service_used_seconds: 10 }, '继续计时', null],
    ['running', 'runner', { service_status: 'running', service_used_seconds: 10 }, '暂停计时', null],
  ])('main button: %s', (_l, role, extra, label, hint) => {
    const b = timerButtons(timed(extra as Partial<Order>), role, NOW);
    expect(b.main?.label ?? null).toBe(label);
    expect(b.hint).toBe(hint);
  });

  it('a round-counted order offers "完成一局" to the partner while units remain, and "结束服务" outside preparing', () => {
    const m = (used: number) =>
      timed({
        price_type: 'match',
        service_total_seconds: 0,
        service_total_units: 3,
        service_used_units: used,
        service_status: 'running',
      });
    expect(timerButtons(m(2), 'runner', NOW)).toMatchObject({ main: null, completeUnit: true, end: true });
    expect(timerButtons(m(3), 'runner', NOW).completeUnit).toBe(false);
    expect(timerButtons(m(1), 'customer', NOW).completeUnit).toBe(false);
    expect(timerButtons(timed({ service_status: 'preparing' }), 'runner', NOW).end).toBe(false);
  });
});

describe('service-time pill', () => {
  it('finished orders show the fixed time between start and completion, or the used seconds', () => {
    const o: Order = { id: 1, status: 'completed', started_at: iso(NOW - 125_000), completed_at: iso(NOW) };
    expect(pillSpec(o)?.label).toBe('用时');
    expect(pillSeconds(pillSpec(o)!, NOW)).toEqual({ seconds: 125, live: false });
    expect(pillSeconds(pillSpec({ id: 1, status: 'settled', service_used_seconds: 42 })!, NOW)).toEqual({
      seconds: 42,
      live: false,
    });
    expect(pillSpec({ id: 1, status: 'settled' })).toBeNull();
  });
  it('in progress counts live from acceptance ("准备中") or the start ("已服务")', () => {
    expect(pillSpec({ id: 1, status: 'in_progress', accepted_at: iso(NOW - 5000) })?.label).toBe('准备中');
    const spec = pillSpec({ id: 1, status: 'in_progress', accepted_at: iso(NOW - 9000), started_at: iso(NOW - 3000) })!;
    expect(spec.label).toBe('已服务');
    expect(pillSeconds(spec, NOW)).toEqual({ seconds: 3, live: true });
    expect(pillSpec({ id: 1, status: 'pending' })).toBeNull();
  });
});

describe('free order', () => {
  const v = freeOrderValues({
    id: 1,
    stones_amount: 100,
    refunded_amount: 30,
    free_order: { max_stones: 70, worker_commission_percent: 80 } as Order['free_order'],
  });
  it.each([
    [10, 10, 48],
    [100, 70, 0],
    [0.1, 1, 55],
    [80, 70, 0],
  ])('%s%% of 100 stones with 30 refunded, commission 80: refund %i, share %i', (p, refund, share) => {
    expect(freeOrderRefund(v, p)).toBe(refund);
    expect(freeOrderShare(v, refund)).toBe(share);
  });
  it.each([
    ['10', 10],
    ['0.1', 0.1],
    ['100', 100],
    ['12.34', null],
    ['0.05', null],
    ['0', null],
    ['100.1', null],
    ['', null],
    ['-5', null],
    ['1e2', null],
  ])('percentage %j → %s', (text, p) => expect(validPercent(text)).toBe(p));
});

describe('review window', () => {
  const H = 3_600_000;
  it.each([
    ['completed 6 d 1 h ago: 1 day left', { completed_at: iso(NOW - 145 * H) }, 1, true, '剩余 1 天可评价'],
    ['completed 7 d ago: expired', { completed_at: iso(NOW - 168 * H) }, 0, false, '评价已过期'],
    ['no completion: updated_at counts', { updated_at: iso(NOW - 24 * H) }, 6, true, '剩余 6 天可评价'],
    ['no reference time: 7 days', {}, 7, true, '剩余 7 天可评价'],
    ['reviewed', { completed_at: iso(NOW), has_reviewed: true }, 7, false, '已评价'],
  ])('%s', (_l, extra, days, allowed, text) => {
    const o = { id: 1, status: 'completed', ...extra } as Order;
    expect(reviewDaysLeft(o, NOW)).toBe(days);
    expect(canReview(o, NOW)).toBe(allowed);
    expect(reviewStateText(o, NOW)).toBe(text);
  });
});

describe('party chip', () => {
  it.each([
    [{ nickname: '  阿狸 ', id: 5 }, '阿狸', 5],
    [{ nickname: ' ', user_id: 9 }, '用户#9', 9],
    [null, '客户', 0],
  ])('%j', (party, name, n) => {
    expect(partyName(party, '客户')).toBe(name);
    expect(partyNumber(party)).toBe(n);
  });
});
