// The worker wallet and currency client: wallet, verification state, bank cards, the withdrawal
// preview and request, withdrawal records, income summary and orders, balance, the coin-to-stone
// exchange and the ledgers. Bank-card changes and the withdrawal go through the identity gate
// (repeated once after a real-name verification).
//
//   const { tax, net_amount } = await previewWithdraw(1000);
//   await withdraw(1000, card.id);

import { apiRequest, path, queryString } from '../../shared/http';
import { apiUrl, identityGate, jsonHeaders } from '../../shared/session';
import type {
  BankCard,
  CurrencyBalance,
  ExchangeResult,
  IncomeOrder,
  IncomeSummary,
  LedgerPage,
  ListPage,
  RechargeOrder,
  WithdrawPreview,
  WithdrawRecord,
  WorkerKyc,
  WorkerWallet,
} from './types';

const get = <T>(url: string, leadIn: string) => apiRequest<T>(apiUrl(url), { headers: jsonHeaders() }, leadIn);
const send = <T>(method: string, url: string, body: unknown, leadIn: string) =>
  apiRequest<T>(
    apiUrl(url),
    { method, headers: jsonHeaders(), ...(body === undefined ? {} : { body: JSON.stringify(body) }) },
    leadIn,
    { allowEmptyBody: true },
  );

/** A list reply with its items as a list (missing or malformed → empty) and a numeric total. */
function listOf<T>(reply: unknown): ListPage<T> {
  const r = (reply ?? {}) as { items?: unknown; total?: unknown };
  const items = Array.isArray(r.items) ? (r.items as T[]) : [];
  const total = typeof r.total === 'number' && Number.isFinite(r.total) ? r.total : items.length;
  return { items, total };
}

// ---------------------------------------------------------------- wallet and verification

export const workerWallet = () => get<WorkerWallet>('/api/v1/worker/wallet', '获取钱包失败');

export const workerKyc = () => get<WorkerKyc>('/api/v1/worker/kyc', '获取实名状态失败');

// ---------------------------------------------------------------- bank cards

export async function listBankCards(): Promise<BankCard[]> {
  return listOf<BankCard>(await get('/api/v1/worker/banks', '获取银行卡失败')).items;
}

export const bindBankCard = (bankName: string, cardNo: string) =>
  identityGate(() =>
    send<unknown>('POST', '/api/v1/worker/banks', { bank_name: bankName, card_no: cardNo }, '绑定失败'),
  );

export const setDefaultBankCard = (id: number) =>
  identityGate(() => send<unknown>('PUT', path`/api/v1/worker/banks/${id}/default`, undefined, '设置默认卡失败'));

export const unbindBankCard = (id: number) =>
  identityGate(() => send<unknown>('DELETE', path`/api/v1/worker/banks/${id}`, undefined, '解绑失败'));

// ---------------------------------------------------------------- withdrawal

/** The server's tax quote for `amount` coins. */
export const previewWithdraw = (amount: number) =>
  send<WithdrawPreview>('POST', '/api/v1/worker/withdraw/preview', { amount }, '税费预览失败');

export const withdraw = (amount: number, bankCardId: number) =>
  identityGate(() =>
    send<unknown>('POST', '/api/v1/worker/withdraw', { amount, bank_card_id: bankCardId }, '提现失败'),
  );

export async function withdrawRecords(page: number, pageSize = 20): Promise<ListPage<WithdrawRecord>> {
  return listOf<WithdrawRecord>(
    await get(`/api/v1/worker/withdraw${queryString({ page, page_size: pageSize })}`, '获取提现记录失败'),
  );
}

// ---------------------------------------------------------------- income

export const incomeSummary = () => get<IncomeSummary>('/api/v1/worker/income/summary', '获取收入汇总失败');

/** `status` "all" (or empty) leaves the filter out. */
export async function incomeOrders(page: number, status = 'all', pageSize = 20): Promise<ListPage<IncomeOrder>> {
  const q = queryString({ page, page_size: pageSize, status: status === 'all' ? '' : status });
  return listOf<IncomeOrder>(await get(`/api/v1/worker/income/orders${q}`, '获取收入明细失败'));
}

// ---------------------------------------------------------------- currency

export const currencyBalance = () => get<CurrencyBalance>('/api/v1/currency/balance', '获取余额失败');

export const exchangeCoins = (amountCoins: number) =>
  send<ExchangeResult>('POST', '/api/v1/currency/exchange', { amount_coins: amountCoins }, '兑换失败');

export interface LedgerQuery {
  currency: 'stone' | 'coin';
  /** Omitted for both directions. */
  direction?: 'in' | 'out' | '';
  page: number;
  page_size?: number;
}

export async function ledger(q: LedgerQuery): Promise<LedgerPage> {
  const reply = await get<LedgerPage>(
    `/api/v1/currency/records${queryString({ currency: q.currency, direction: q.direction, page: q.page, page_size: q.page_size ?? 20 })}`,
    '获取流水失败',
  );
  return { ...(reply ?? {}), ...listOf(reply) } as LedgerPage;
}

// ---------------------------------------------------------------- recharge orders

export interface RechargeOrdersQuery {
  status?: string;
  page?: number;
  page_size?: number;
}

export async function rechargeOrders(q: RechargeOrdersQuery = { page: 1, page_size: 100 }): Promise<RechargeOrder[]> {
  return listOf<RechargeOrder>(await get(`/api/v1/recharge/orders${queryString({ ...q })}`, '加载订单失败')).items;
}

export const cancelRechargeOrder = (id: number) =>
  send<RechargeOrder>('PUT', path`/api/v1/recharge/orders/${id}/cancel`, undefined, '取消订单失败');
