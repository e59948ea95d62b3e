// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import {
  customYuan,
  frameableCashier,
  isMock,
  PAY_METHODS,
  PaymentPoller,
  stonePackages,
  validPackages,
  type PaymentStatus,
} from './recharge';

describe('recharge rules', () => {
  it.each([
    ['0', null],
    ['50001', null],
    ['12.5', null],
    ['50000', 50000],
    [' 1 ', 1],
    ['', null],
    ['1e3', null],
  ])('custom amount %j → %j yuan', (text, yuan) => {
    expect(customYuan(text)).toBe(yuan);
    if (yuan !== null) expect(yuan * 10).toBe(Number(text.trim()) * 10);
  });

  it('drops invalid packages; only stone packages are offered', () => {
    const items = [
      { id: 1, name: '灵石 60', price: 600, product_type: 'stones' },
      { id: 2, name: '会员', price: 3000, product_type: 'membership' },
      { name: '无编号', price: 100, product_type: 'stones' },
      { id: 4, name: '负价', price: -1, product_type: 'stones' },
      { id: 5, name: '老套餐', price: 100, plan: 'chat' },
      { id: 6, name: '未知', price: 100, product_type: 'gift' },
      { id: 7, name: '无价', price: null, product_type: 'stones' },
      null,
    ];
    expect(validPackages(items).map((p) => p.id)).toEqual([1, 2, 5]);
    expect(stonePackages(items).map((p) => p.id)).toEqual([1]);
    expect(validPackages({ items })).toEqual([]);
  });

  it.each([
    ['https://pay.example.test/cashier?id=1', 'http://127.0.0.1:5173', 'https://pay.example.test/cashier?id=1'],
    ['http://pay.example.test/cashier', 'http://127.0.0.1:5173', null],
    ['https://app.local/cashier', 'https://app.local', null],
    ['javascript:alert(1)', 'http://127.0.0.1:5173', null],
    ['https://user:pw@pay.example.test/', 'http://127.0.0.1:5173', null],
    ['not a url', 'http://127.0.0.1:5173', null],
  ])('cashier %j on a page at %s → %j', (payParams, origin, framed) => {
    expect(frameableCashier(payParams, origin)).toBe(framed);
  });

  it.each([
    ['weixin://wxpay/bizpayurl?pr=MOCK123', true],
    ['weixin://wxpay/bizpayurl?pr=abc', false],
  ])('mock mode of %j: %s', (payParams, mock) => {
    expect(isMock({ pay_params: payParams })).toBe(mock);
  });
});

describe('payment methods', () => {
  it('alipay then wechat, each with its icon drawn in public/', () => {
    expect(
      PAY_METHODS.map((m) => [m.id, m.icon, existsSync(resolve(__dirname, '../../../public', m.icon.slice(1)))]),
    ).toEqual([
      ['alipay', '/pay/alipay.svg', true],
      ['native', '/pay/wechat.svg', true],
    ]);
  });
});

describe('payment polling', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function poller(answers: () => Promise<PaymentStatus>) {
    const hooks = { query: vi.fn(answers), onPaid: vi.fn(), onGaveUp: vi.fn() };
    return { hooks, p: new PaymentPoller(hooks) };
  }
  const unpaid = async () => ({ paid: false, cancelled: false });

  it('asks every 3000 ms and gives up after the 40th unpaid answer', async () => {
    const { hooks, p } = poller(unpaid);
    p.restart();
    await vi.advanceTimersByTimeAsync(2999);
    expect(hooks.query).toHaveBeenCalledTimes(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(hooks.query).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(3000 * 38);
    expect(hooks.onGaveUp).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(3000);
    expect(hooks.query).toHaveBeenCalledTimes(40);
    expect(hooks.onGaveUp).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(hooks.query).toHaveBeenCalledTimes(40);
    expect(hooks.onPaid).not.toHaveBeenCalled();
  });

  it('a failed query counts as a try', async () => {
    const { hooks, p } = poller(async () => {
      throw new Error('offline');
    });
    p.restart();
    await vi.advanceTimersByTimeAsync(3000 * 40);
    expect(hooks.onGaveUp).toHaveBeenCalledTimes(1);
  });

  it('"cancelled" stops at once; "paid" calls onPaid once', async () => {
    const cancelled = poller(async () => ({ paid: false, cancelled: true }));
    cancelled.p.restart();
    await vi.advanceTimersByTimeAsync(3000);
    expect(cancelled.hooks.onGaveUp).toHaveBeenCalledTimes(1);
    let n = 0;
    const paid = poller(async () => ({ paid: ++n === 3, cancelled: false }));
    paid.p.restart();
    await vi.advanceTimersByTimeAsync(3000 * 10);
    expect(paid.hooks.query).toHaveBeenCalledTimes(3);
    expect(paid.hooks.onPaid).toHaveBeenCalledTimes(1);
    expect(paid.hooks.onGaveUp).not.toHaveBeenCalled();
  });

  it('a restart begins a fresh count; an answer after stop is ignored', async () => {
    const { hooks, p } = poller(unpaid);
    p.restart();
    await vi.advanceTimersByTimeAsync(3000 * 39);
    p.restart();
    await vi.advanceTimersByTimeAsync(3000 * 39);
    expect(hooks.onGaveUp).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(3000);
    expect(hooks.onGaveUp).toHaveBeenCalledTimes(1);

    let release: (s: PaymentStatus) => void = () => {};
    const late = poller(() => new Promise<PaymentStatus>((r) => (release = r)));
    late.p.restart();
    await vi.advanceTimersByTimeAsync(3000);
    late.p.stop();
    release({ paid: true, cancelled: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(late.hooks.onPaid).not.toHaveBeenCalled();
  });
});
