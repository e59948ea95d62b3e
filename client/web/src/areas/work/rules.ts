// The workbench's labels and derived texts.

import type { PartnerProfile } from '../market';
import type { Order } from '../market';
import { orderStones } from '../../shared/format';

export const WORKBENCH_TABS = Object.freeze([
  { key: 'onboarding', label: '陪玩入驻' },
  { key: 'orders', label: '我的订单' },
  { key: 'recordings', label: '录音' },
  { key: 'income', label: '我的收入' },
  { key: 'deposit', label: '押金管理' },
  { key: 'examiner', label: '考官' },
] as const);
export type WorkbenchTab = (typeof WORKBENCH_TABS)[number]['key'];
export const isWorkbenchTab = (t: unknown): t is WorkbenchTab => WORKBENCH_TABS.some((x) => x.key === t);

export type OnboardingState = 'unsubmitted' | 'rejected' | 'approved' | 'pending';

export function onboardingState(p: PartnerProfile | null): OnboardingState {
  if (!p) return 'unsubmitted';
  if (p.status === 'rejected') return 'rejected';
  if (p.status === 'approved') return 'approved';
  return 'pending';
}

export function onboardingText(p: PartnerProfile | null, noun = '陪玩'): string {
  switch (onboardingState(p)) {
    case 'unsubmitted':
      return `还未提交${noun}资料，完成资料与技能考试后即可上线接单`;
    case 'rejected': {
      const reason = typeof p?.['reject_reason'] === 'string' ? (p['reject_reason'] as string) : '';
      return `${noun}资料审核未通过${reason ? `：${reason}` : ''}`;
    }
    case 'approved':
      return `${noun}资料已通过审核，可正常接单`;
    default:
      return `${noun}资料审核中，通过后即可上线接单`;
  }
}

export const PARTNER_STATUS: Readonly<
  Record<string, { label: string; tone: 'warning' | 'success' | 'error' | 'orange' | 'muted' }>
> = Object.freeze({
  pending_payment: { label: '待支付', tone: 'warning' },
  pending: { label: '等待接单', tone: 'warning' },
  in_progress: { label: '服务中', tone: 'success' },
  to_confirm: { label: '待确认', tone: 'warning' },
  settled: { label: '已结算', tone: 'muted' },
  completed: { label: '已完成', tone: 'muted' },
  cancelled: { label: '已取消', tone: 'error' },
  disputed: { label: '争议中', tone: 'orange' },
  refunded: { label: '已退款', tone: 'error' },
  transferred: { label: '已转单', tone: 'muted' },
});

export function partnerStatus(status: string | null | undefined) {
  const s = status ?? '';
  return Object.prototype.hasOwnProperty.call(PARTNER_STATUS, s)
    ? PARTNER_STATUS[s]!
    : { label: s, tone: 'muted' as const };
}

/** The list row's status text: the free-order share when stones were returned, else the label. */
export function listStatusText(o: Order): string {
  const refunded = Number(o.refunded_amount) || 0;
  if (refunded > 0) {
    const stones = orderStones(o);
    const p = stones > 0 ? Math.round((refunded / stones) * 100) : 0;
    return p > 0 ? `已免单 ${p}%` : `已免单 ${refunded} 灵石`;
  }
  return partnerStatus(o.status).label;
}

export const TRANSFER_REASON_LABEL: Readonly<Record<string, string>> = Object.freeze({
  voice_mismatch: '声音不合适',
  rank_mismatch: '段位或水平不符',
  communication: '沟通不顺畅',
  other: '其他',
});

export const VOICE_PLATFORM_LABEL: Readonly<Record<string, string>> = Object.freeze({
  oopz: 'Oopz',
  kook: 'KOOK',
  yy: 'YY',
  other: '其他',
});

/** A guarantee order's facts: the promised amount, and the delivered one once it is positive. */
export const guaranteeFacts = (o: Pick<Order, 'quantity' | 'result_goods_wan'>) =>
  `保${o.quantity ?? 0}万${(o.result_goods_wan ?? 0) > 0 ? ` · 实际 ${o.result_goods_wan} 万` : ''}`;

/** The result form's number: floored, never negative; null when not a positive integer. */
export function guaranteeResult(text: string): number | null {
  const n = Math.max(0, Math.floor(Number(text)));
  return Number.isFinite(n) && n > 0 ? n : null;
}

export function dotDateOf(text: string | null | undefined): string {
  if (!text) return '--';
  const d = new Date(String(text).replace(' ', 'T'));
  return Number.isNaN(d.getTime()) ? '--' : `${d.getFullYear()}.${d.getMonth() + 1}.${d.getDate()}`;
}

export function daysSince(text: string | null | undefined, now: number): number | null {
  if (!text) return null;
  const t = new Date(String(text).replace(' ', 'T')).getTime();
  return Number.isNaN(t) ? null : Math.max(0, Math.floor((now - t) / 86_400_000));
}

export const goodRate = (avg: number | null | undefined) => `${(((Number(avg) || 0) / 5) * 100).toFixed(1)}%`;
