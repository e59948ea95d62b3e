import { describe, expect, it } from 'vitest';
import { ALL_FEATURES_OFF, ALL_FEATURES_ON } from '../../shared/store';
import { hashRoute, orderIdOf, type PageKey } from './navigation';

const on = { ...ALL_FEATURES_ON };
const noArb = { ...ALL_FEATURES_ON, arbitration: false };

describe('address fragment rules', () => {
  it.each([
    ['#/arbitration', on, true, 'overview', { kind: 'show', page: 'arbitration', clearHash: false }],
    ['#/arbitration/case/9', on, false, 'overview', { kind: 'show', page: 'arbitration', clearHash: false }],
    [
      '#/arbitration',
      noArb,
      true,
      'overview',
      { kind: 'show', page: 'overview', clearHash: true, toast: { message: '功能升级中，请稍后再试', type: 'info' } },
    ],
    ['#gold', on, true, 'overview', { kind: 'wallet-gold' }],
    ['#/wallet/gold', ALL_FEATURES_OFF, true, 'partner', { kind: 'wallet-gold' }],
    [
      '#/wallet/gold',
      on,
      false,
      'overview',
      { kind: 'refuse', clearHash: true, toast: { message: '请先登录', type: 'error' } },
    ],
    ['#/other', on, true, 'arbitration', { kind: 'show', page: 'overview', clearHash: false }],
    ['', on, true, 'arbitration', { kind: 'show', page: 'overview', clearHash: false }],
    ['#/other', on, true, 'partner', { kind: 'none' }],
    ['#/wallet/golden', on, true, 'wallet', { kind: 'none' }],
  ] as const)('%j (signed in %j on %s)', (hash, flags, signedIn, current, expected) => {
    expect(hashRoute(hash, { flags: { ...flags }, signedIn, current: current as PageKey })).toEqual(expected);
  });
});

describe('order-centre request', () => {
  it.each([
    [{ orderId: 12 }, 12],
    [{ orderId: '7' }, 7],
    [{ orderId: 0 }, null],
    [{ orderId: -3 }, null],
    [{ orderId: 'x' }, null],
    [null, null],
    [5, 5],
  ])('%j → %j', (detail, expected) => expect(orderIdOf(detail)).toBe(expected));
});
