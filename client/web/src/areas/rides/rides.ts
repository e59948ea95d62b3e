// Ride orders ("顺风单"): the tier vocabulary, status labels, the wall figures, the error texts and
// the client of /api/v1/ride-orders and the rank dictionary.
//
//   const { request, balance_after } = await rideApi.publish(form);
//   rideErrorText(e, '接单失败，请重试');

import { apiRequest, HttpError, path, queryString } from '../../shared/http';
import { apiUrl, jsonHeaders } from '../../shared/session';
import type { PlatformPrice } from '../market';

// ---------------------------------------------------------------- vocabulary

export type RideTierKey = 'standard' | 'comfort' | 'premium' | 'solo';
export interface RideTier {
  key: RideTierKey;
  label: string;
  customer: string;
  partner: string;
}
export const RIDE_TIERS: readonly RideTier[] = Object.freeze([
  {
    key: 'standard',
    label: '正常拼',
    customer: '均价 4~5 折，陪玩同时带其他拼单用户（不独占）',
    partner: '陪玩可同时拼多单，不独占',
  },
  { key: 'comfort', label: '舒适拼', customer: '均价 5~6 折，这一单只带你', partner: '这一单只带你，独占体验更好' },
  {
    key: 'premium',
    label: '特惠独享',
    customer: '接近正常标价（9~9.5 折），完全独占',
    partner: '完全独占，价格接近陪玩正常标价',
  },
  { key: 'solo', label: '独享', customer: '按正常标价，完全独占', partner: '完全独占，按陪玩正常标价' },
]);
export const UNKNOWN_TIER = {
  label: '档位待定',
  partner: '订单未落库档位，按服务端价格结算',
  customer: '订单未落库档位，按服务端价格结算',
} as const;

export const tierOf = (key: unknown): RideTier | null => RIDE_TIERS.find((t) => t.key === key) ?? null;

export interface TierOption extends RideTier {
  price: number;
}
/** The tiers a game's platform price offers, in vocabulary order, each with its unit price. */
export function tierOptions(price: PlatformPrice | null | undefined): TierOption[] {
  const tiers = price?.tiers;
  if (!tiers || typeof tiers !== 'object') return [];
  const out: TierOption[] = [];
  for (const t of RIDE_TIERS) {
    const p = (tiers as Record<string, unknown>)[t.key];
    if (typeof p === 'number' && Number.isFinite(p) && p > 0) out.push({ ...t, price: p });
  }
  return out;
}

export function rideStatusLabel(status: unknown): string {
  if (status === 'open') return '待接单';
  if (status === 'assembling') return '拼单中';
  if (status === 'assembled' || status === 'order_created') return '已成局';
  return '已结束';
}
export const rideActive = (status: unknown) => status === 'open' || status === 'assembling';
export const rideCountdownLabel = (status: unknown) => (status === 'open' ? '距无人接单退款' : '拼装窗口剩余');

export function assemblyStatusLabel(a: { status?: unknown; order_id?: unknown }): string {
  if (Number(a.order_id) > 0) return '已成局';
  switch (a.status) {
    case 'pooling':
    case 'assembling':
      return '拼单中';
    case 'formed':
      return '已成团';
    case 'assembled':
      return '已成局';
    case 'expired':
      return '已过期';
    case 'cancelled':
      return '已取消';
    default:
      return '进行中';
  }
}
export const assemblyActive = (status: unknown) => status === 'pooling' || status === 'assembling';

const pad2 = (n: number) => String(n).padStart(2, '0');
/** Month-day and hours:minutes ("12-27 20:00"); "—" when unreadable. */
export function rideTime(text: unknown): string {
  if (typeof text !== 'string' || !text) return '—';
  const d = new Date(text.includes('T') ? text : text.replace(' ', 'T'));
  if (Number.isNaN(d.getTime())) return '—';
  return `${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

export const buyerLine = (r: { id: number; user_id: number }) => `买家 #${r.id} · 用户 ${r.user_id}`;

/** The wall's figures of one request: at least one hour, the rounded unit price, the income. */
export function wallFigures(r: { quantity?: unknown; bid_stones?: unknown }) {
  const q = Number(r.quantity);
  const hours = Math.max(1, Number.isFinite(q) ? Math.floor(q) : 1);
  const bid = Number(r.bid_stones);
  const income = Number.isFinite(bid) ? bid : 0;
  return { hours, unit: Math.round(income / hours), income };
}

/** The stones a cancellation gives back as announced before it: 80 % once a partner accepted. */
export const cancelRefund = (r: { status?: unknown; bid_stones: number }) =>
  r.status === 'assembling' ? Math.floor(r.bid_stones * 0.8) : r.bid_stones;

export function cancelText(r: RideRequest): string {
  return r.status === 'assembling'
    ? `已有陪玩接单：退回出价 80%（${cancelRefund(r)} 灵石），20% 作为违约金赔付陪玩。`
    : `尚未接单：托管出价 ${r.bid_stones} 灵石将全额原路退回。`;
}

// ---------------------------------------------------------------- records

export interface RideRequest {
  id: number;
  user_id: number;
  game: string;
  status: string;
  ride_tier: string;
  bid_stones: number;
  refunded_stones: number;
  quantity: number;
  play_at: string;
  window_ends_at: string;
  remark: string;
  order_id: number;
}
export interface Assembly {
  id: number;
  game: string;
  status: string;
  order_id: number;
  window_ends_at: string;
  buyer_count: number;
  capacity: number;
  total_stones: number;
}
export interface RankEntry {
  game_mode: 'rank' | 'match';
  seq: number;
  name: string;
}

type Raw = Record<string, unknown>;
const num = (v: unknown, d = 0) => {
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v;
  return typeof n === 'number' && Number.isFinite(n) ? n : d;
};
const text = (v: unknown) => (typeof v === 'string' ? v : '');
const rec = (v: unknown): Raw | null => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Raw) : null);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export function readRide(v: unknown): RideRequest | null {
  const r = rec(v);
  if (!r || !(num(r.id) > 0)) return null;
  return {
    id: num(r.id),
    user_id: num(r.user_id),
    game: text(r.game),
    status: text(r.status),
    ride_tier: text(r.ride_tier),
    bid_stones: num(r.bid_stones),
    refunded_stones: num(r.refunded_stones),
    quantity: num(r.quantity),
    play_at: text(r.play_at),
    window_ends_at: text(r.window_ends_at),
    remark: text(r.remark),
    order_id: num(r.order_id),
  };
}
export function readAssembly(v: unknown): Assembly | null {
  const r = rec(v);
  if (!r || !(num(r.id) > 0)) return null;
  return {
    id: num(r.id),
    game: text(r.game),
    status: text(r.status),
    order_id: num(r.order_id),
    window_ends_at: text(r.window_ends_at),
    buyer_count: num(r.buyer_count),
    capacity: num(r.capacity),
    total_stones: num(r.total_stones),
  };
}
const rides = (v: unknown) =>
  list(v)
    .map(readRide)
    .filter((x): x is RideRequest => x !== null);

/** Sorted by play time, then id. */
export const byPlayAt = (a: RideRequest, b: RideRequest) =>
  a.play_at < b.play_at ? -1 : a.play_at > b.play_at ? 1 : a.id - b.id;

// ---------------------------------------------------------------- errors

const RIDE_FIXED: Record<string, string> = {
  RIDE_ORDER_DISABLED: '顺风单功能暂未开放',
  RIDE_TAKEN: '顺风单已被接单，看看别的需求吧',
  CLIENT_TOO_OLD: '客户端版本过低，请先更新',
  IDENTITY_VERIFICATION_REQUIRED: '顺风单需要先完成实名认证',
};
const RIDE_DEFAULT: Record<string, string> = {
  RIDE_ORDER_INVALID: '顺风单参数非法，请检查后重试',
  RIDE_ASSEMBLY_FULL: '拼装会话已满，无法再加入',
  RIDE_ORDER_CLOSED: '顺风单已关闭，无法操作',
  INSUFFICIENT_STONE_BALANCE: '灵石不足，请先充值',
  RANK_REQUIRED: '请先填写该游戏段位',
  RIDE_BID_BELOW_PARTNER_MIN: '出价未达到陪玩接单门槛',
  RIDE_PARTNER_NOT_ELIGIBLE: '该陪玩暂不可接此顺风单',
  RIDE_OPEN_LIMIT: '你同时在挂的顺风单已到上限',
  RIDE_ORDER_RATE_LIMITED: '24 小时内发布顺风单次数已达上限',
};

/** The server's own detail of a failure; empty when the client made the message up from its lead-in and status. */
export function serverMessage(e: HttpError): string {
  return e.message.endsWith(` (${e.status})`) ? '' : e.message;
}

/** A text for a failure from a code table: fixed texts, texts the server's detail overrides, else the detail or the fallback. */
export function codedErrorText(
  e: unknown,
  fixed: Record<string, string>,
  defaults: Record<string, string>,
  fallback: string,
): string {
  if (!(e instanceof HttpError)) return e instanceof Error && e.message ? e.message : fallback;
  const code = e.code ?? '';
  const own = serverMessage(e);
  if (fixed[code]) return fixed[code];
  if (defaults[code]) return own || defaults[code];
  return own || fallback;
}

export const rideErrorText = (e: unknown, fallback = '顺风单操作失败，请重试') =>
  codedErrorText(e, RIDE_FIXED, RIDE_DEFAULT, fallback);

// ---------------------------------------------------------------- client

export interface RidePublish {
  partner_id: 0;
  game: string;
  partner_types: string[];
  required_gender: string;
  rank: string;
  game_mode: string;
  ride_tier: string;
  style_pref: string;
  quantity: number;
  bid_stones: number;
  play_at: string;
  remark: string;
  request_id: string;
}

const ROOT = '/api/v1/ride-orders';
const get = (url: string, leadIn: string) => apiRequest<unknown>(apiUrl(url), { headers: jsonHeaders() }, leadIn);
const post = (url: string, body: unknown, leadIn: string) =>
  apiRequest<unknown>(
    apiUrl(url),
    { method: 'POST', headers: jsonHeaders(), ...(body === undefined ? {} : { body: JSON.stringify(body) }) },
    leadIn,
    { allowEmptyBody: true },
  );

export async function publish(form: RidePublish) {
  const r = rec(await post(ROOT, form, '发布顺风单失败')) ?? {};
  const request = readRide(r.request);
  if (!request) throw new HttpError('发布顺风单失败，未返回需求数据', 502);
  return {
    request,
    balance_after: num(r.balance_after),
    replayed: r.replayed === true,
    hasBalance: typeof r.balance_after === 'number',
  };
}

export async function wall(game: string, page: number, pageSize: number) {
  const r =
    rec(await get(`${ROOT}/wall${queryString({ game, page, page_size: pageSize })}`, '加载顺风单需求墙失败')) ?? {};
  return { items: rides(r.items), page: num(r.page, 1) || 1, page_size: num(r.page_size, 20) || 20 };
}

export async function mine(status = '') {
  const r = rec(await get(`${ROOT}/mine${queryString({ status })}`, '加载我的顺风单失败')) ?? {};
  return { items: rides(r.items) };
}

export async function myAssemblies() {
  const r = rec(await get(`${ROOT}/my-assemblies`, '加载拼装会话失败')) ?? {};
  return {
    items: list(r.items)
      .map(readAssembly)
      .filter((x): x is Assembly => x !== null),
  };
}

export async function accept(id: number) {
  const r = rec(await post(`${ROOT}${path`/${id}/accept`}`, undefined, '接单失败')) ?? {};
  const request = readRide(r.request);
  const assembly = readAssembly(r.assembly);
  if (!request || !assembly) throw new HttpError('顺风单不存在或已被接单', 404);
  return { request, assembly, recommendations: rides(r.recommendations), replayed: r.replayed === true };
}

export async function cancel(id: number) {
  const r = rec(await post(`${ROOT}${path`/${id}/cancel`}`, undefined, '取消顺风单失败')) ?? {};
  const request = readRide(r.request);
  if (!request) throw new HttpError('顺风单不存在', 404);
  return {
    request,
    balance_after: typeof r.balance_after === 'number' ? r.balance_after : null,
    replayed: r.replayed === true,
    refunded_stones: typeof r.refunded_stones === 'number' ? r.refunded_stones : null,
  };
}

export async function assembly(id: number) {
  const r = rec(await get(`${ROOT}${path`/assemblies/${id}`}`, '加载拼装会话失败')) ?? {};
  const a = readAssembly(r.assembly);
  if (!a) throw new HttpError('拼装会话不存在', 404);
  return { assembly: a, requests: rides(r.requests), recommendations: rides(r.recommendations) };
}

export async function gameRanks(game: string): Promise<RankEntry[]> {
  const r = rec(await get(`/api/v1/game-ranks${queryString({ game })}`, '加载段位字典失败')) ?? {};
  return list(r.items)
    .map(rec)
    .filter((x): x is Raw => x !== null && (x.game_mode === 'rank' || x.game_mode === 'match'))
    .map((x) => ({ game_mode: x.game_mode as 'rank' | 'match', seq: num(x.seq), name: text(x.name) }));
}
