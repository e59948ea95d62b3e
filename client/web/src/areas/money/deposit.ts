// The partner deposit: its client, the display state of an item, the card and record texts, and
// the two window events other pages use to send the user to the deposit or to the recharge.

import { apiRequest, path, queryString } from '../../shared/http';
import { emit } from '../../shared/events';
import { apiUrl, jsonHeaders } from '../../shared/session';
import type { ListPage } from './types';
import type { PaymentOrder, PaymentStatus, PayMethod } from './recharge';

export { raiseDepositRequired } from '../../shared/session';

export const DEFAULT_DEPOSIT_TEXT = '¥200';
export const DEPOSIT_RECORDS_PAGE_SIZE = 10;

export const SERVICE_LABEL: Readonly<Record<string, string>> = { play: '陪玩', watch: '历史服务' };
export const serviceLabel = (t: string) => SERVICE_LABEL[t] ?? t;

export type DepositStatus = 'none' | 'pending_payment' | 'expired' | 'held' | 'refunding' | 'refunded' | 'deducted';
export type DisplayState = DepositStatus | 'voided' | 'refund_pending';

export interface DepositItem {
  service_type: string;
  status: DepositStatus | string;
  amount_fen?: number | null;
  amount_stones?: number | null;
  pay_method?: string | null;
  refund_requested_at?: string | null;
  refund_reason?: string | null;
  refund_blocker?: string | null;
  refundable?: boolean;
  refunded_at?: string | null;
  remark?: string | null;
  updated_at?: string | null;
}

export interface DepositSummary {
  items: DepositItem[];
  gate_enabled: boolean;
}

export interface DepositRecord {
  id: number;
  service_type: string;
  status: string;
  amount_fen?: number | null;
  amount_stones?: number | null;
  pay_method?: string | null;
  refund_requested_at?: string | null;
  remark?: string | null;
  created_at?: string | null;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** Paid in stones under the earlier scheme: no fen amount, some stones. */
export const isStoneEra = (d: { amount_fen?: number | null; amount_stones?: number | null }) =>
  num(d.amount_fen) <= 0 && num(d.amount_stones) > 0;

export function displayState(item: DepositItem): DisplayState {
  if (item.status === 'held' && item.refund_requested_at) return 'refund_pending';
  if (item.status === 'held' && isStoneEra(item)) return 'voided';
  return item.status as DisplayState;
}

/** [card text after "押金", chip, pay button or null]. */
export const STATE_TEXT: Readonly<Record<DisplayState, readonly [string, string, string | null]>> = {
  none: ['待缴纳', '押金待缴纳', '缴纳押金'],
  pending_payment: ['待支付', '待支付', '继续支付'],
  expired: ['支付超时', '支付超时', '重新缴纳'],
  held: ['在持', '押金在持', null],
  voided: ['已作废', '已作废', '重新缴纳'],
  refund_pending: ['在持（退还审核中）', '退还审核中', null],
  refunding: ['退款中', '退款中', null],
  refunded: ['已退还', '押金已退还', '重新缴纳'],
  deducted: ['已扣划', '已扣划', null],
};

export const stateText = (s: DisplayState) => STATE_TEXT[s] ?? [s, s, null];

export const RECORD_TITLE: Readonly<Record<string, string>> = {
  held: '缴纳',
  refunded: '退还',
  deducted: '扣划',
  pending_payment: '待支付',
  refunding: '退款中',
  expired: '支付超时',
};
export const RECORD_STATE: Readonly<Record<string, string>> = {
  held: '在持',
  refunded: '已退还',
  deducted: '已扣划',
  pending_payment: '待支付',
  refunding: '退款中',
  expired: '支付超时',
};

/** Fen as "¥": an integer when whole, else two decimals (cards). */
export function fenText(fen: unknown): string {
  const y = num(fen) / 100;
  return `¥${Number.isInteger(y) ? y : y.toFixed(2)}`;
}

/** Fen as "¥" with two decimals (records and refund texts). */
export const fenText2 = (fen: unknown) => `¥${(num(fen) / 100).toFixed(2)}`;

/** The largest positive fen amount of all items, or 0. */
export const largestFen = (items: readonly DepositItem[]) => Math.max(0, ...items.map((i) => num(i.amount_fen)));

/** The amount in the pay button's parentheses, or null for none. */
export function payButtonAmount(item: DepositItem, items: readonly DepositItem[]): string | null {
  const fen = num(item.amount_fen) > 0 ? num(item.amount_fen) : largestFen(items);
  if (fen > 0) return fenText(fen);
  return displayState(item) === 'voided' ? DEFAULT_DEPOSIT_TEXT : null;
}

/** The pay button's text: the state's label and its amount in full-width parentheses. */
export function payButtonText(item: DepositItem, items: readonly DepositItem[]): string | null {
  const label = stateText(displayState(item))[2];
  if (!label) return null;
  const amount = payButtonAmount(item, items);
  return amount ? `${label}（${amount}）` : label;
}

/** "alipay" when the item or record was paid that way, else "native". */
export const payMethodOf = (d: { pay_method?: string | null }): PayMethod =>
  d.pay_method === 'alipay' ? 'alipay' : 'native';

/** The signed record amount: "+" held, none for pending and expired, "-" other paid states, "—" without fen. */
export function recordAmount(r: DepositRecord): string {
  if (num(r.amount_fen) <= 0) return '—';
  const text = fenText2(r.amount_fen);
  if (r.status === 'held') return `+${text}`;
  if (r.status === 'pending_payment' || r.status === 'expired') return text;
  return `-${text}`;
}

/** The record's detail line. */
export function recordLine(r: DepositRecord): string {
  const stoneEra = isStoneEra(r);
  const voided = r.status === 'held' && stoneEra;
  return [
    voided ? '已作废' : (RECORD_STATE[r.status] ?? r.status),
    r.refund_requested_at ? '退还审核中' : '',
    stoneEra && !voided ? '历史缴纳' : '',
    r.remark ?? '',
  ]
    .filter(Boolean)
    .join(' · ');
}

// ---------------------------------------------------------------- calls

const get = <T>(url: string, leadIn: string) => apiRequest<T>(apiUrl(url), { headers: jsonHeaders() }, leadIn);
const post = <T>(url: string, body: unknown, leadIn: string) =>
  apiRequest<T>(apiUrl(url), { method: 'POST', headers: jsonHeaders(), body: JSON.stringify(body) }, leadIn, {
    allowEmptyBody: true,
  });

export async function depositSummary(): Promise<DepositSummary> {
  const r = await get<Partial<DepositSummary>>('/api/v1/deposit/summary', '获取保证金状态失败');
  return { items: Array.isArray(r?.items) ? r.items : [], gate_enabled: r?.gate_enabled !== false };
}

export async function depositRecords(
  page: number,
  pageSize = DEPOSIT_RECORDS_PAGE_SIZE,
): Promise<ListPage<DepositRecord>> {
  const r = await get<{ items?: DepositRecord[]; total?: number }>(
    `/api/v1/deposit/records${queryString({ page, page_size: pageSize })}`,
    '获取保证金记录失败',
  );
  const items = Array.isArray(r?.items) ? r.items : [];
  return { items, total: typeof r?.total === 'number' ? r.total : items.length };
}

export const payDeposit = (serviceType: string, payMethod: PayMethod = 'native') =>
  post<PaymentOrder>('/api/v1/deposit/pay', { service_type: serviceType, pay_method: payMethod }, '创建支付单失败');

/** "held" means paid; "expired" means the payment lapsed. */
export async function depositPayStatus(outTradeNo: string): Promise<PaymentStatus> {
  const r = await get<{ status?: string }>(path`/api/v1/deposit/pay/${outTradeNo}/status`, '查询支付状态失败');
  return { paid: r?.status === 'held', cancelled: r?.status === 'expired' };
}

export const requestDepositRefund = (serviceType: string) =>
  post<unknown>('/api/v1/deposit/refund', { service_type: serviceType, reason: '' }, '提交退还申请失败');

export const cancelDepositRefund = (serviceType: string) =>
  post<unknown>('/api/v1/deposit/refund/cancel', { service_type: serviceType }, '撤回退还申请失败');

/** Calls `callback` when given, otherwise asks the main window for the stone recharge. */
export function requestRecharge(callback?: () => void): void {
  if (callback) callback();
  else emit('deposit-recharge-requested');
}
