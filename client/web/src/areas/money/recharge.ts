// Stone recharge and payment: packages, the purchase (through the identity gate), its status, the
// custom amount rule, mock mode and the one form of a cashier address the page may frame.
// Nothing here logs `pay_params`: it is the payment's secret address or code text.

import { apiRequest, path } from '../../shared/http';
import { apiUrl, identityGate, jsonHeaders } from '../../shared/session';

export type PayMethod = 'alipay' | 'native';

/** In the order the dialogs show them. */
export const PAY_METHODS: ReadonlyArray<{ id: PayMethod; label: string; icon: string }> = [
  { id: 'alipay', label: '支付宝支付', icon: '/pay/alipay.svg' },
  { id: 'native', label: '微信支付', icon: '/pay/wechat.svg' },
];

export const CUSTOM_MIN_YUAN = 1;
export const CUSTOM_MAX_YUAN = 50_000;
export const POLL_INTERVAL_MS = 3000;
export const POLL_MAX_TRIES = 40;

export interface RechargePackage {
  id: number;
  name: string;
  /** Fen. */
  price: number;
  product_type?: 'stones' | 'membership';
  plan?: 'chat' | 'vision' | 'luxury';
}

export interface PaymentOrder {
  out_trade_no: string;
  pay_method: PayMethod | string;
  /** alipay: the cashier page address; native: the text of the QR code. */
  pay_params: string;
  stones?: number;
  amount_fen?: number;
}

export interface PaymentStatus {
  paid: boolean;
  cancelled: boolean;
}

const PLANS = new Set(['chat', 'vision', 'luxury']);
const PRODUCTS = new Set(['stones', 'membership']);

/** The packages that keep the rules (numeric id, name, finite price ≥ 0, a known product or plan). */
export function validPackages(items: unknown): RechargePackage[] {
  if (!Array.isArray(items)) return [];
  return items.filter((p): p is RechargePackage => {
    if (!p || typeof p !== 'object') return false;
    const r = p as Record<string, unknown>;
    if (typeof r['id'] !== 'number' || !Number.isFinite(r['id']) || typeof r['name'] !== 'string') return false;
    if (typeof r['price'] !== 'number' || !Number.isFinite(r['price']) || r['price'] < 0) return false;
    return (
      PRODUCTS.has(r['product_type'] as string) || (r['product_type'] === undefined && PLANS.has(r['plan'] as string))
    );
  });
}

export const stonePackages = (items: unknown) => validPackages(items).filter((p) => p.product_type === 'stones');

/** The typed custom amount in whole yuan, or null when it is not 1..50000. */
export function customYuan(text: string): number | null {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return null;
  const n = Number(t);
  return n >= CUSTOM_MIN_YUAN && n <= CUSTOM_MAX_YUAN ? n : null;
}

export const isMock = (order: Pick<PaymentOrder, 'pay_params'>) => /mock/i.test(order.pay_params ?? '');

/** The cashier address when the page may frame it: https, and not the page's own origin. */
export function frameableCashier(payParams: string, pageOrigin: string): string | null {
  let u: URL;
  try {
    u = new URL(payParams.trim());
  } catch {
    return null;
  }
  if (u.protocol !== 'https:' || u.hostname === '' || u.username !== '' || u.password !== '') return null;
  return u.origin === pageOrigin ? null : u.href;
}

// ---------------------------------------------------------------- calls

export async function rechargePackages(): Promise<RechargePackage[]> {
  const reply = await apiRequest<{ items?: unknown }>(apiUrl('/api/v1/recharge/packages'), {}, '请求失败');
  return validPackages(reply?.items);
}

const post = <T>(url: string, body: unknown) =>
  apiRequest<T>(apiUrl(url), { method: 'POST', headers: jsonHeaders(), body: JSON.stringify(body) }, '请求失败');

export type PurchaseChoice = { package_id: number } | { custom_yuan: number };

export const purchase = (choice: PurchaseChoice, payMethod: PayMethod) =>
  identityGate(() => post<PaymentOrder>('/api/v1/recharge/purchase', { ...choice, pay_method: payMethod }));

export async function purchaseStatus(outTradeNo: string): Promise<PaymentStatus> {
  const r = await apiRequest<{ status?: string }>(
    apiUrl(path`/api/v1/recharge/purchase/${outTradeNo}/status`),
    { headers: jsonHeaders() },
    '请求失败',
  );
  return { paid: r?.status === 'paid', cancelled: r?.status === 'cancelled' };
}

// ---------------------------------------------------------------- polling

export interface PollHooks {
  query: () => Promise<PaymentStatus>;
  onPaid: () => void;
  /** Cancelled, or still unpaid after the last try. */
  onGaveUp: () => void;
}

/**
 * Asks for the status every 3000 ms, at most 40 times; a failed query counts as a try. `restart`
 * begins a fresh count; `stop` ends it, and an answer arriving after that is ignored.
 */
export class PaymentPoller {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private generation = 0;
  private tries = 0;

  constructor(private readonly hooks: PollHooks) {}

  restart(): void {
    this.stop();
    this.tries = 0;
    this.schedule(this.generation);
  }

  stop(): void {
    this.generation++;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(gen: number): void {
    this.timer = setTimeout(() => void this.tick(gen), POLL_INTERVAL_MS);
  }

  private async tick(gen: number): Promise<void> {
    this.timer = null;
    this.tries++;
    let status: PaymentStatus | null = null;
    try {
      status = await this.hooks.query();
    } catch {
      status = null;
    }
    if (gen !== this.generation) return;
    if (status?.paid) {
      this.stop();
      this.hooks.onPaid();
    } else if (status?.cancelled || this.tries >= POLL_MAX_TRIES) {
      this.stop();
      this.hooks.onGaveUp();
    } else this.schedule(gen);
  }
}
