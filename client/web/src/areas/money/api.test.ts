// The worker wallet and currency client against the fake API server with this area's routes.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeApi } from '../../../test/fake-api/server.mjs';
import { checkAreaModule } from '../../../test/fake-api/areas.mjs';
import * as moneyFixtures from './fixtures/api.mjs';
import { HttpError } from '../../shared/http';
import {
  clearSession,
  IDENTITY_EVENT,
  saveSession,
  withUserDefaults,
  type VerificationHooks,
} from '../../shared/session';
import * as api from './api';

const origin = vi.hoisted(() => ({ url: '' }));
vi.mock('../../shared/session/origin', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../shared/session/origin')>();
  return { ...real, apiOrigin: () => origin.url, apiUrl: (path: string) => origin.url + path };
});

let server: { url: string; close(): Promise<void> };
beforeAll(async () => {
  server = await createFakeApi({ port: 0, report: () => {}, areas: [checkAreaModule('money', moneyFixtures)] });
  origin.url = server.url;
});
afterAll(() => server.close());

const control = async (path: string, body?: unknown) => {
  const r = await fetch(
    server.url + path,
    body === undefined
      ? {}
      : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) },
  );
  return r.json();
};
type Logged = {
  method: string;
  path: string;
  query?: Record<string, string>;
  url?: string;
  body: unknown;
  authorized: boolean;
};
const requests = async () => (await control('/__fixture/requests')) as Logged[];

async function signIn(phone: string) {
  const { token, user } = (await control('/__fixture/token', { phone })) as {
    token: string;
    user: Record<string, unknown>;
  };
  saveSession(token, withUserDefaults(user));
}

beforeEach(async () => {
  await control('/__fixture/reset', { seed: 'demo' });
  await fetch(server.url + '/__fixture/requests', { method: 'DELETE' });
});
afterEach(() => clearSession());

describe('the worker client', () => {
  it('reads the wallet, verification and cards of the signed-in partner with its bearer', async () => {
    await signIn('13800000001');
    const [wallet, kyc, cards] = await Promise.all([api.workerWallet(), api.workerKyc(), api.listBankCards()]);
    expect(wallet).toMatchObject({ available: 12345, pending: 600 });
    expect(kyc).toMatchObject({ status: 'approved', face_verified: true });
    expect(cards.map((c) => c.id)).toEqual([1, 2]);
    expect((await requests()).every((r) => r.authorized)).toBe(true);
  });

  it('a withdrawal refused for want of a real-name verification is sent again once the gate resolves', async () => {
    await signIn('13800000002');
    const gate = vi.fn((e: Event) => (e as CustomEvent<VerificationHooks>).detail.resolve());
    window.addEventListener(IDENTITY_EVENT, gate);
    try {
      // The second attempt still fails (this user stays unverified): the caller sees that error.
      await expect(api.withdraw(1000, 1)).rejects.toMatchObject({ code: 'IDENTITY_VERIFICATION_REQUIRED' });
    } finally {
      window.removeEventListener(IDENTITY_EVENT, gate);
    }
    expect(gate).toHaveBeenCalledTimes(1);
    expect((await requests()).filter((r) => r.path === '/api/v1/worker/withdraw')).toHaveLength(2);
  });

  it('a withdrawal sends the amount and card; the server code survives for the dialog', async () => {
    await signIn('13800000001');
    const preview = await api.previewWithdraw(10000);
    expect(preview).toEqual({ amount: 10000, tax: 200, net_amount: 9800 });
    await api.withdraw(10000, 2);
    const sent = (await requests()).find((r) => r.method === 'POST' && r.path === '/api/v1/worker/withdraw');
    expect(sent?.body).toEqual({ amount: 10000, bank_card_id: 2 });
    expect((await api.workerWallet()).available).toBe(2345);
    const err = await api.withdraw(10000, 2).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(HttpError);
    expect((err as HttpError).code).toBe('INSUFFICIENT_COIN_BALANCE');
  });

  it('bind, default and unbind change the cards; ids are one encoded path segment', async () => {
    await signIn('13800000001');
    await api.bindBankCard('建设银行', '6217000011112222');
    await api.setDefaultBankCard(3);
    let cards = await api.listBankCards();
    expect(cards.find((c) => c.is_default)?.bank_name).toBe('建设银行');
    await api.unbindBankCard(3);
    cards = await api.listBankCards();
    expect(cards.map((c) => c.id)).toEqual([1, 2]);
    expect(cards[0]?.is_default).toBe(true);
    await expect(api.unbindBankCard('1/default' as unknown as number)).rejects.toMatchObject({ status: 404 });
  });

  it.each([
    [{ currency: 'coin', page: 1 } as const, 'currency=coin&page=1&page_size=20'],
    [
      { currency: 'stone', direction: 'out', page: 2, page_size: 5 } as const,
      'currency=stone&direction=out&page=2&page_size=5',
    ],
    [{ currency: 'stone', direction: '', page: 1 } as const, 'currency=stone&page=1&page_size=20'],
  ])('ledger query %j', async (q, query) => {
    await signIn('13800000001');
    const page = await api.ledger(q);
    expect(Array.isArray(page.items)).toBe(true);
    const sent = (await requests()).find((r) => r.path === '/api/v1/currency/records');
    expect(new URLSearchParams(query)).toEqual(new URLSearchParams(sent?.query as Record<string, string>));
  });

  it('income orders leave the "all" filter out and pass the others', async () => {
    await signIn('13800000001');
    expect((await api.incomeOrders(1)).total).toBe(2);
    const pending = await api.incomeOrders(1, 'pending');
    expect(pending.items.map((o) => o.order_id)).toEqual([32]);
  });

  it('an exchange moves coins to stones and answers the new balances', async () => {
    await signIn('13800000001');
    expect(await api.exchangeCoins(345)).toEqual({
      coins: 345,
      stones: 345,
      coin_available: 12000,
      stone_balance: 1625,
    });
    await expect(api.exchangeCoins(100001)).rejects.toMatchObject({ code: 'EXCHANGE_LIMIT_EXCEEDED' });
    const stone = await api.ledger({ currency: 'stone', direction: 'in', page: 1 });
    expect(stone.items[0]).toMatchObject({ reason: 'exchange_in', delta: 345 });
  });
});
