// @vitest-environment node
// The shared world of the fake API, through the routes of every area as the pages call them: one
// balance and one ledger, order numbers above the seed's, payments that complete, partners that
// accept, and quotas that count down. The clock is the fake's own; tests move it, nobody sleeps.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createFakeApi } from './server.mjs';
import { createClock, createWorld, worldSeed } from './world.mjs';

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
let api: { url: string; close(): Promise<void> };
let token: string;

async function call(method: string, path: string, body?: unknown): Promise<{ status: number; body: Json }> {
  const r = await fetch(api.url + path, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    ...(body === undefined ? {} : { body: JSON.stringify(body) }),
  });
  const text = await r.text();
  return { status: r.status, body: text ? JSON.parse(text) : {} };
}
const get = async (path: string) => (await call('GET', path)).body;
const post = async (path: string, body: unknown = {}) => (await call('POST', path, body)).body;
const advance = (ms: number) => post('/__fixture/clock', { advance_ms: ms });

/** The balance as each page that shows one reads it. */
async function balances() {
  return {
    me: (await get('/api/v1/user/me'))['stone_balance'],
    wallet: (await get('/api/v1/currency/balance'))['stone_balance'],
    ai: (await get('/api/v1/ai/chat/quota'))['stone_balance'],
    clone: (await get('/api/v1/tts/voices/clone-preview'))['stone_balance'],
    vision: (await get('/api/v1/vision/session'))['stone_balance'],
  };
}
const same = (n: number) => ({ me: n, wallet: n, ai: n, clone: n, vision: n });
const stoneLedger = async () => (await get('/api/v1/currency/records?currency=stone&page_size=100'))['items'] as Json[];

beforeAll(async () => {
  api = await createFakeApi({ port: 0, report: () => {} });
});
afterAll(() => api.close());
beforeEach(async () => {
  await fetch(`${api.url}/__fixture/reset`, { method: 'POST', body: JSON.stringify({ seed: 'demo' }) });
  token = (
    await (
      await fetch(`${api.url}/__fixture/token`, { method: 'POST', body: JSON.stringify({ phone: '13800000001' }) })
    ).json()
  ).token;
});

describe('one balance', () => {
  it('is the same on every page, and the seeded ledger ends at it', async () => {
    expect(await balances()).toEqual(same(1280));
    expect((await stoneLedger())[0]).toMatchObject({ balance_after: 1280 });
  });

  it("an order's payment moves the balance, the ledger and the order list together", async () => {
    const seeded = ((await get('/api/v1/order/my?page_size=100'))['items'] as Json[]).map((o) => o['id'] as number);
    const { order } = await post('/api/v1/order/create', { partner_id: 2003, price_type: 'match', quantity: 1 });
    expect(order.id).toBeGreaterThan(Math.max(...seeded));
    const paid = await post(`/api/v1/order/${order.id}/pay`);
    expect(paid['balance_after']).toBe(1280 - 590);
    expect(await balances()).toEqual(same(690));
    expect((await stoneLedger())[0]).toMatchObject({
      reason: 'order_escrow',
      delta: -590,
      balance_after: 690,
      ref_id: order.id,
    });
    const mine = (await get('/api/v1/order/my'))['items'] as Json[];
    expect(mine[0]).toMatchObject({ id: order.id, status: 'pending', pay_status: 'paid' });
  });

  it('a payment short of stones takes nothing and writes no entry', async () => {
    const before = await stoneLedger();
    const { order } = await post('/api/v1/order/create', { partner_id: 2003, price_type: 'match', quantity: 3 });
    expect((await call('POST', `/api/v1/order/${order.id}/pay`)).status).toBe(409);
    expect(await balances()).toEqual(same(1280));
    expect(await stoneLedger()).toEqual(before);
  });

  it('a refund, an exchange and a withdrawal each write their entry beside the balance they leave', async () => {
    await post('/api/v1/currency/exchange', { amount_coins: 20 });
    expect(await balances()).toEqual(same(1300));
    const coins = (await get('/api/v1/currency/records?currency=coin'))['items'] as Json[];
    expect(coins[0]).toMatchObject({ reason: 'exchange_out', delta: -20, balance_after: 12325 });
    await post('/api/v1/worker/withdraw', { amount: 1000, bank_card_id: 1 });
    expect(((await get('/api/v1/currency/records?currency=coin'))['items'] as Json[])[0]).toMatchObject({
      reason: 'withdraw_apply',
      delta: -1000,
      balance_after: 11325,
    });
    expect((await get('/api/v1/currency/balance'))['coin_available']).toBe(11325);
  });
});

describe('payments complete', () => {
  it('the mock channel reports a recharge paid a few seconds after it was made, not before', async () => {
    const r = await post('/api/v1/recharge/purchase', { package_id: 2, pay_method: 'native' });
    const status = () => get(`/api/v1/recharge/purchase/${r['out_trade_no']}/status`);
    await advance(2000);
    expect((await status())['status']).toBe('pending');
    expect(await balances()).toEqual(same(1280));
    await advance(1000);
    expect((await status())['status']).toBe('paid');
    expect(await balances()).toEqual(same(1580));
    expect((await stoneLedger())[0]).toMatchObject({ reason: 'recharge', delta: 300, balance_after: 1580 });
    // Settled once: a test's own settlement afterwards credits nothing more.
    await post(`/fake-pay/${r['out_trade_no']}`, { status: 'paid' });
    expect(await balances()).toEqual(same(1580));
  });

  it('a deposit payment is held after the same delay and recorded', async () => {
    const r = await post('/api/v1/deposit/pay', { service_type: 'play', pay_method: 'alipay' });
    await advance(3000);
    expect((await get(`/api/v1/deposit/pay/${r['out_trade_no']}/status`))['status']).toBe('held');
    expect(
      ((await get('/api/v1/deposit/summary'))['items'] as Json[]).find((d) => d['service_type'] === 'play'),
    ).toMatchObject({ status: 'held', amount_fen: 20000 });
    expect(((await get('/api/v1/deposit/records'))['items'] as Json[])[0]).toMatchObject({
      service_type: 'play',
      status: 'held',
    });
  });

  it('requests alone never run timed events on the manual clock', async () => {
    const r = await post('/api/v1/recharge/purchase', { package_id: 1, pay_method: 'native' });
    for (let i = 0; i < 3; i++)
      expect((await get(`/api/v1/recharge/purchase/${r['out_trade_no']}/status`))['status']).toBe('pending');
    expect((await get('/__fixture/clock'))['pending']).toEqual([
      expect.objectContaining({ area: 'money', kind: 'paid' }),
    ]);
  });
});

describe('orders move on', () => {
  it('a seeded partner accepts a paid order, serves and finishes it; the customer confirms and reviews', async () => {
    const { order } = await post('/api/v1/order/create', { partner_id: 2003, price_type: 'match', quantity: 1 });
    await post(`/api/v1/order/${order.id}/pay`);
    const now = async () => get(`/api/v1/order/${order.id}`);
    await advance(2000);
    expect((await now())['status']).toBe('pending');
    await advance(1000);
    expect(await now()).toMatchObject({ status: 'in_progress', service_status: 'running' });
    await advance(30_000);
    expect((await now())['status']).toBe('to_confirm');
    expect((await call('PUT', `/api/v1/order/${order.id}/confirm`)).status).toBe(200);
    expect((await now())['status']).toBe('settled');
    expect(
      (await call('POST', '/api/v1/review/create', { order_id: order.id, rating: 5, comment: '好', tags: [] })).status,
    ).toBe(200);
    expect((await now())['has_reviewed']).toBe(true);
    expect((await call('POST', '/api/v1/review/create', { order_id: order.id, rating: 5 })).status).toBe(409);
  });

  it('a newcomer order is grabbed, paid when its partner is picked, then accepted', async () => {
    const { order } = await post('/api/v1/order/newcomer', { game: '英雄联盟', tier: 'gold' });
    const mine = async () => ((await get('/api/v1/order/my'))['items'] as Json[])[0]!;
    expect(await mine()).toMatchObject({ id: order.id, status: 'pending_payment', candidates: [] });
    await advance(3000);
    const [c] = (await mine())['candidates'] as Json[];
    expect(c).toMatchObject({ partner_id: 2003, nickname: '小满' });
    expect((await call('PUT', `/api/v1/order/${order.id}/pick`, { partner_id: 2003 })).status).toBe(200);
    expect(await balances()).toEqual(same(1280 - 50));
    expect((await stoneLedger())[0]).toMatchObject({ reason: 'order_escrow', delta: -50, ref_id: order.id });
    await advance(3000);
    expect(await mine()).toMatchObject({ id: order.id, status: 'in_progress', partner_id: 2003 });
  });

  it('an unpaid order is never accepted', async () => {
    const { order } = await post('/api/v1/order/create', { partner_id: 2003, price_type: 'match', quantity: 1 });
    await advance(60_000);
    expect((await get(`/api/v1/order/${order.id}`))['status']).toBe('pending_payment');
  });

  it('order numbers of every area come from one counter', async () => {
    const a = (await post('/api/v1/order/create', { partner_id: 2003, price_type: 'match', quantity: 1 }))['order'][
      'id'
    ];
    const b = (await post('/api/v1/order/newcomer', { game: '无畏契约', tier: 'std' }))['order']['id'];
    const c = (await post('/api/v1/order/create', { partner_id: 2001, price_type: 'duration', quantity: 1 }))['order'][
      'id'
    ];
    expect([b - a, c - b]).toEqual([1, 1]);
  });
});

describe('the chat quota', () => {
  it('counts the free words down, then spends stones with a ledger entry', async () => {
    const q0 = await get('/api/v1/ai/chat/quota');
    expect(q0['daily_free']).toMatchObject({ quota: 300, used: 0, remain: 300 });
    const r = await post('/api/v1/llm/chat', { messages: [{ role: 'user', content: '你好' }] });
    const words = r['words_used'] as number;
    expect(r['quota']['daily_free']['remain']).toBe(300 - words);
    expect((await get('/api/v1/ai/chat/quota'))['daily_free']['remain']).toBe(300 - words);
    // Past the free words, 100 words cost a stone.
    await post('/api/v1/llm/chat', { messages: [{ role: 'user', content: '长'.repeat(400) }] });
    const q = await get('/api/v1/ai/chat/quota');
    expect(q['daily_free']['remain']).toBe(0);
    expect(q['stone_balance']).toBeLessThan(1280);
    expect(await balances()).toEqual(same(q['stone_balance']));
    expect((await stoneLedger())[0]).toMatchObject({ reason: 'chat_consume', balance_after: q['stone_balance'] });
  });
});

describe('the world on its own', () => {
  it('debit refuses a shortfall without a trace; due events come out once, earliest first', () => {
    const clock = createClock({ manual: true });
    const core = { users: [{ id: 1, stone_balance: 5 }], world: worldSeed() };
    const world = createWorld(() => core, clock);
    expect(world.debit(core.users[0]!, 6)).toBe(false);
    expect(core.users[0]!.stone_balance).toBe(5);
    expect(world.ledgerOf(1)).toEqual([]);
    world.schedule('a', 'late', 20);
    world.schedule('a', 'early', 10);
    clock.advance(15);
    expect(world.due().map((e: Json) => e['kind'])).toEqual(['early']);
    clock.advance(5);
    expect(world.due().map((e: Json) => e['kind'])).toEqual(['late']);
    expect(world.due()).toEqual([]);
  });
});
