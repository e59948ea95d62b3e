// The order vocabulary and the small pure rules every order page shares.

import type { GuaranteeTier, Order, PartnerProfile, PriceType } from './types';

export type StatusTone = 'danger' | 'muted' | 'accent' | 'warning' | 'success';

export const ORDER_STATUS: Readonly<Record<string, { detail: string; list: string; tone: StatusTone }>> = Object.freeze(
  {
    pending_payment: { detail: '待付款', list: '待支付', tone: 'danger' },
    pending: { detail: '待接单', list: '等待接单', tone: 'muted' },
    in_progress: { detail: '服务中', list: '服务中', tone: 'accent' },
    to_confirm: { detail: '待确认', list: '待确认', tone: 'warning' },
    settled: { detail: '已结算', list: '已结算', tone: 'success' },
    completed: { detail: '已完成', list: '已完成', tone: 'success' },
    cancelled: { detail: '已取消', list: '已取消', tone: 'danger' },
    disputed: { detail: '争议中', list: '争议中', tone: 'warning' },
    refunded: { detail: '已退款', list: '已退款', tone: 'danger' },
    transferred: { detail: '已转单', list: '已转单', tone: 'muted' },
  },
);

const own = (key: string) => Object.prototype.hasOwnProperty.call(ORDER_STATUS, key);

/** The detail dialog's label of a status (an unknown one shown raw). */
export function statusDetailLabel(status: string | null | undefined): string {
  const s = status ?? '';
  return own(s) ? ORDER_STATUS[s]!.detail : s;
}

/** The order list's label and tone of a status (an unknown one raw and muted). */
export function statusListLabel(status: string | null | undefined): { label: string; tone: StatusTone } {
  const s = status ?? '';
  return own(s) ? { label: ORDER_STATUS[s]!.list, tone: ORDER_STATUS[s]!.tone } : { label: s, tone: 'muted' };
}

const UNPAID = new Set(['pending', 'pending_payment']);
const TERMINAL = new Set(['settled', 'completed', 'cancelled', 'refunded', 'transferred']);
const FREE_ORDER_WINDOW = new Set(['in_progress', 'to_confirm']);

export const isUnpaid = (o: Order) => UNPAID.has(o.status ?? '');
export const isTerminal = (o: Order) => TERMINAL.has(o.status ?? '');
export const isAcceptedNotStarted = (o: Order) => o.status === 'in_progress' && !o.started_at && !!o.accepted_at;
/** A group order whose partner is assigned: no customer may cancel it. */
export const isGroupTaken = (o: Order) => o.order_kind === 'group' && (o.partner_id ?? 0) > 0;

export function cancelConfirmText(o: Order): string {
  if (o.pay_status === 'unpaid') return '该订单尚未付款，取消不产生退款。确认取消吗？';
  if (o.pay_currency === 'stone' && (o.stones_amount ?? 0) > 0)
    return `该订单已支付，取消后将全额退还 ${o.stones_amount} 灵石。确认取消吗？`;
  return '该订单已支付，取消后将全额退款。确认取消吗？';
}

export function canFreeOrder(o: Order): boolean {
  return (
    o.free_order?.enabled === true &&
    o.pay_currency === 'stone' &&
    (o.free_order.max_stones ?? 0) > 0 &&
    FREE_ORDER_WINDOW.has(o.status ?? '')
  );
}

export const freeOrderBadge = (o: Order) => `已免单 ${o.refunded_amount ?? 0} 灵石`;
export const hasMarkup = (o: Order) => (o.customer_markup_stones ?? 0) > 0;
export const markupBadge = (o: Order) => `+${o.customer_markup_stones ?? 0} 灵石`;
export const markupListBadge = (o: Order) => `${markupBadge(o)}加价`;

function timeOf(text: string | null | undefined): number | null {
  if (!text) return null;
  const t = Date.parse(text);
  return Number.isFinite(t) ? t : null;
}

/** Whole seconds left to transfer the order at the local time `now` (ms). */
export function transferSecondsLeft(o: Order, now: number = Date.now()): number {
  const t = o.transfer;
  const ends = timeOf(t?.window_ends_at);
  const server = timeOf(t?.server_now);
  if (ends === null || server === null) return Math.max(0, Math.floor(Number(t?.remaining_seconds) || 0));
  return Math.max(0, Math.floor((ends - server - Math.max(0, now - server)) / 1000));
}

/** Minutes and seconds, two digits each (minutes may exceed 59). */
export function formatMinSec(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;
}

export const tierText = (t: GuaranteeTier) => `${t.price_stones} 灵石保 ${t.wan} 万`;

export function guaranteeOrderText(o: Order): string {
  const base = `保 ${o.quantity ?? 0} 万`;
  return (o.result_goods_wan ?? 0) > 0 ? `${base} · 实际 ${o.result_goods_wan} 万` : base;
}

export interface PartnerPrice {
  price: number;
  unit: '小时' | '局';
  priceType: Exclude<PriceType, 'guarantee'>;
}

function unitOf(text: string | null | undefined): PartnerPrice['unit'] {
  return text === '小时' ? '小时' : '局';
}

/** The partner's price for a game, falling back to the profile's own price. */
export function priceFor(p: PartnerProfile, game?: string | null): PartnerPrice {
  const entry = game ? p.game_prices?.[game]?.unit : undefined;
  const price = entry?.price;
  if (typeof price === 'number' && Number.isFinite(price) && price > 0) {
    const unit = unitOf(entry?.price_unit ?? p.price_unit);
    return { price, unit, priceType: unit === '小时' ? 'duration' : 'match' };
  }
  const unit = unitOf(p.price_unit);
  return { price: Number(p.price) || 0, unit, priceType: unit === '小时' ? 'duration' : 'match' };
}

export const TIER_WAN_MAX = 1000;

/** The partner's valid guarantee tiers for a game, unique by `wan` (first wins), ascending. */
export function guaranteeTiers(p: PartnerProfile, game?: string | null): GuaranteeTier[] {
  if (!game) return [];
  const raw = p.game_prices?.[game]?.guarantee?.tiers;
  if (!Array.isArray(raw)) return [];
  const seen = new Set<number>();
  const out: GuaranteeTier[] = [];
  for (const t of raw) {
    if (!t || !Number.isInteger(t.price_stones) || t.price_stones < 1) continue;
    if (!Number.isInteger(t.wan) || t.wan < 1 || t.wan > TIER_WAN_MAX) continue;
    if (seen.has(t.wan)) continue;
    seen.add(t.wan);
    out.push({ price_stones: t.price_stones, wan: t.wan });
  }
  return out.sort((a, b) => a.wan - b.wan);
}

export const MARKUP_MIN = 10;
export const MARKUP_MAX = 1_000_000;
export const MARKUP_RANGE_MESSAGE = `加价需填 0（不加价）或 ${MARKUP_MIN}~${MARKUP_MAX} 灵石`;
export const MARKUP_INTEGER_MESSAGE = '加价请填整数（灵石）';
export const MARKUP_HINT = `加价区间：0（不加价）或 ${MARKUP_MIN}~${MARKUP_MAX} 灵石`;

export type MarkupResult = { ok: true; value: number } | { ok: false; value: 0; message: string };

export function parseMarkup(text: string | null | undefined): MarkupResult {
  const t = (text ?? '').trim();
  if (t === '') return { ok: true, value: 0 };
  if (!/^[0-9]+$/.test(t)) return { ok: false, value: 0, message: MARKUP_INTEGER_MESSAGE };
  const n = Number(t);
  if (n === 0 || (n >= MARKUP_MIN && n <= MARKUP_MAX)) return { ok: true, value: n };
  return { ok: false, value: 0, message: MARKUP_RANGE_MESSAGE };
}

export const VOICE_ROOM_PLATFORMS = Object.freeze([
  { key: 'oopz', label: 'Oopz' },
  { key: 'kook', label: 'KOOK' },
  { key: 'yy', label: 'YY' },
  { key: 'other', label: '其他' },
] as const);

export function voiceRoomLabel(platform: string | null | undefined): string {
  if (!platform) return '其他';
  return VOICE_ROOM_PLATFORMS.find((p) => p.key === platform)?.label ?? '语音房';
}

export const TRANSFER_REASONS = Object.freeze([
  { key: 'voice_mismatch', label: '声音不合适' },
  { key: 'rank_mismatch', label: '段位或水平不符' },
  { key: 'communication', label: '沟通不顺畅' },
  { key: 'other', label: '其他' },
] as const);

export const GENDER_OPTIONS = Object.freeze([
  { value: '', label: '不限' },
  { value: '男', label: '男' },
  { value: '女', label: '女' },
] as const);

/** A required gender: "男", "女", or the empty text for any other value. */
export const normalizeGender = (v: unknown): '' | '男' | '女' => (v === '男' || v === '女' ? v : '');

export const BALANCE_TOO_LOW = '灵石不足，请先充值';
export const ORDER_CHANGED = '该订单状态已变化，请刷新';
export const GUARANTEE_RESULT_NEEDED = '请填写实际带出数量（万哈夫币）';

export const TRANSFER_REFUSALS: Readonly<Record<string, string>> = Object.freeze({
  order_transfer_not_owner: '只有下单用户可转单',
  ORDER_TRANSFER_UNSUPPORTED: '该订单类型不支持转单，如需退出请取消订单',
  ORDER_TRANSFER_UNPAID: '该订单尚未付款，无需转单',
  ORDER_TRANSFER_NOT_ACCEPTED: '陪玩尚未接单，可直接取消订单',
  ORDER_TRANSFER_WINDOW_CLOSED: '已超过 10 分钟，如需反馈请走售后申诉',
  ORDER_TRANSFER_AFTER_REFUND: '该订单已发生过退款/免单，如需反馈请走售后申诉',
  ORDER_TRANSFER_CHAIN_LIMIT: '本单已转过一次，如需再换请联系客服',
  ORDER_TRANSFER_DAILY_LIMIT: '今日转单次数已用尽，请明日再试或联系客服',
  ORDER_TRANSFER_STATE_CHANGED: '订单状态已变更，无法转单',
  ORDER_TRANSFER_PARTNER_REPEAT: '该陪玩本次已服务过，不能重复选择',
  ORDER_TRANSFER_DISABLED: '转单功能暂未开放',
  ORDER_TRANSFER_DISPATCH_UNSUPPORTED: '转单重新发布的订单不支持宗门派单，请由老板选择陪玩',
});

/** The text of a refused transfer: by its code, else the error's message, else "转单失败". */
export function transferRefusalText(code: string | null | undefined, message?: string | null): string {
  if (code && Object.prototype.hasOwnProperty.call(TRANSFER_REFUSALS, code)) return TRANSFER_REFUSALS[code]!;
  return message || '转单失败';
}
