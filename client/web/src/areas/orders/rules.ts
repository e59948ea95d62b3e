// Pure rules of the customer's orders and group orders: the list merge from the store, chat
// de-duplication, the transfer note limit, group readers, team combinations, ratios, seat amounts,
// status labels, dates and the group error map.

import { HttpError } from '../../shared/http';
import { parseServerTime } from '../../shared/format';
import { normalizeGender, type Order } from '../market';
import type { ChatMessage } from '../market';

// ---------------------------------------------------------------- the list and the store

/**
 * The list after a change of the store's orders: the caller's own copies replace list items with
 * the same id (a copy without `candidates` or `transfer` keeps the item's; `has_reviewed` never
 * returns to false), and the caller's store orders missing from the list come first.
 */
export function mergeStoreOrders(
  list: readonly Order[],
  store: Readonly<Record<string, Order>>,
  me: number | null | undefined,
): Order[] {
  if (me === null || me === undefined) return [...list];
  const mine = Object.values(store).filter((o) => o && o.user_id === me);
  const byId = new Map(mine.map((o) => [o.id, o]));
  const merged = list.map((item) => {
    const copy = byId.get(item.id);
    return copy ? mergeOne(item, copy) : item;
  });
  const known = new Set(list.map((o) => o.id));
  const fresh = mine.filter((o) => !known.has(o.id)).sort((a, b) => b.id - a.id);
  return [...fresh, ...merged];
}

export function mergeOne(item: Order, copy: Order): Order {
  const out: Order = { ...item, ...copy };
  if (copy.candidates === undefined) out.candidates = item.candidates;
  if (copy.transfer === undefined) out.transfer = item.transfer;
  if (item.has_reviewed) out.has_reviewed = true;
  return out;
}

/** An unassigned pool order the customer picks a partner for. */
export const isPickable = (o: Order) =>
  o.pool_source === 'random' && (o.partner_id ?? 0) === 0 && (o.status === 'pending' || o.status === 'pending_payment');
export const candidateCount = (o: Order) => o.grabbed_count || 0 || (o.candidates?.length ?? 0);

/** The partner line of a card: the counterparty's nickname, else "VQ-{partner_id}", else the role. */
export function partnerName(o: Order): string {
  const nick = (o.counterparty?.nickname ?? '').trim();
  if (nick) return nick;
  if ((o.partner_id ?? 0) > 0) return `VQ-${o.partner_id}`;
  return o.partner_type === 'watch' ? '服务方' : '陪玩';
}
export const revieweeLabel = (o: Order) => (o.partner_type === 'watch' ? '服务方' : '陪玩');

// ---------------------------------------------------------------- chat

/** Adds messages to a chat, one per id, ordered by id. */
export function mergeMessages(list: readonly ChatMessage[], more: readonly ChatMessage[]): ChatMessage[] {
  const byId = new Map<number, ChatMessage>();
  for (const m of [...list, ...more]) if (m && Number.isFinite(m.id)) byId.set(m.id, m);
  return [...byId.values()].sort((a, b) => a.id - b.id);
}

export const MAX_PICTURE_BYTES = 5 * 1024 * 1024;
/** The refusal of a chat picture, or null when it may be sent. */
export function pictureRefusal(file: { type: string; size: number }): string | null {
  if (!file.type.startsWith('image/')) return '请选择图片文件';
  if (file.size > MAX_PICTURE_BYTES) return '图片不能超过 5MB';
  return null;
}

// ---------------------------------------------------------------- transfer note

export const NOTE_MAX = 200;
/** Characters as the user sees them: code points, so an emoji counts one. */
export const codePoints = (text: string) => [...text].length;

// ---------------------------------------------------------------- group orders

export type GroupStatus = 'forming' | 'full' | 'solo_offer' | 'dispatched' | 'order_created' | 'ended';
const GROUP_STATUSES = new Set(['forming', 'full', 'solo_offer', 'dispatched', 'order_created']);

export interface GroupOrder {
  id: number;
  initiator_user_id: number;
  partner_id: number;
  partner_type: string;
  game: string;
  order_id: number;
  seat_count: number;
  joined_count: number;
  mate_slots: number | null;
  mate_joined_count: number | null;
  partner_count: number;
  ratio_mode: 'custom' | 'equal';
  ratios_bp: number[];
  total_stones: number;
  allow_solo: boolean;
  status: GroupStatus;
  expires_at: string;
  solo_offer_expires: string | null;
  created_at: string;
  rank: string;
  game_mode: 'match' | 'rank' | '';
  quantity: number;
  required_gender: '' | '男' | '女';
}

export interface GroupSeat {
  id: number;
  group_id: number;
  user_id: number;
  is_initiator: boolean;
  ratio_bp: number;
  amount_stones: number;
  status: string;
}

export interface BuyerShare {
  user_id: number;
  nickname: string;
  avatar_url: string;
  is_initiator: boolean;
  ratio_bp: number;
  amount_stones: number;
  status: string;
}

const num = (v: unknown, d = 0) => {
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : typeof v === 'number' ? v : NaN;
  return Number.isFinite(n) ? n : d;
};
const optNum = (v: unknown) =>
  v === null || v === undefined || v === '' ? null : typeof v === 'number' && Number.isFinite(v) ? v : null;
const text = (v: unknown) => (typeof v === 'string' ? v : '');
const rec = (raw: unknown) => (raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : null);

/** A group from the server, or null without a positive id. */
export function readGroup(raw: unknown): GroupOrder | null {
  const r = rec(raw);
  const id = r ? num(r.id) : 0;
  if (!r || !(id > 0)) return null;
  const status = text(r.status);
  const mode = text(r.game_mode);
  return {
    id,
    initiator_user_id: num(r.initiator_user_id),
    partner_id: num(r.partner_id),
    partner_type: text(r.partner_type) || 'play',
    game: text(r.game),
    order_id: num(r.order_id),
    seat_count: num(r.seat_count, 1),
    joined_count: num(r.joined_count, 1),
    mate_slots: optNum(r.mate_slots),
    mate_joined_count: optNum(r.mate_joined_count),
    partner_count: num(r.partner_count),
    ratio_mode: r.ratio_mode === 'custom' ? 'custom' : 'equal',
    ratios_bp: Array.isArray(r.ratios_bp) ? r.ratios_bp.map((x) => num(x, NaN)) : [],
    total_stones: num(r.total_stones),
    allow_solo: r.allow_solo === true,
    status: GROUP_STATUSES.has(status) ? (status as GroupStatus) : 'ended',
    expires_at: text(r.expires_at),
    solo_offer_expires: text(r.solo_offer_expires) || null,
    created_at: text(r.created_at),
    rank: text(r.rank),
    game_mode: mode === 'match' || mode === 'rank' ? mode : '',
    quantity: num(r.quantity),
    required_gender: normalizeGender(r.required_gender),
  };
}

export function readSeat(raw: unknown): GroupSeat | null {
  const r = rec(raw);
  const id = r ? num(r.id) : 0;
  if (!r || !(id > 0)) return null;
  return {
    id,
    group_id: num(r.group_id),
    user_id: num(r.user_id),
    is_initiator: r.is_initiator === true,
    ratio_bp: num(r.ratio_bp),
    amount_stones: num(r.amount_stones),
    status: text(r.status),
  };
}

export function readShare(raw: unknown): BuyerShare | null {
  const r = rec(raw);
  const uid = r ? num(r.user_id) : 0;
  if (!r || !(uid > 0)) return null;
  return {
    user_id: uid,
    nickname: text(r.nickname) || `用户#${uid}`,
    avatar_url: text(r.avatar_url),
    is_initiator: r.is_initiator === true,
    ratio_bp: num(r.ratio_bp),
    amount_stones: num(r.amount_stones),
    status: text(r.status),
  };
}

/** Reads a list, dropping what cannot be read. */
export function readList<T>(raw: unknown, read: (x: unknown) => T | null): T[] {
  return Array.isArray(raw) ? raw.map(read).filter((x): x is T => x !== null) : [];
}

export interface TeamCombination {
  mates: number;
  partners: number;
}
/** Fellow buyers and partners for a platform team size: none when it is unknown, < 3 or > 21. */
export function teamCombinations(teamSize: unknown): TeamCombination[] {
  const t = Math.trunc(Number(teamSize));
  if (!Number.isFinite(t) || t < 3 || t > 21) return [];
  const out: TeamCombination[] = [];
  for (let c = t - 2; c >= 1; c--) out.push({ mates: c, partners: t - 1 - c });
  return out;
}
/** The creation fields of a combination: the group's seats and its partners. */
export const combinationFields = (c: TeamCombination) => ({ team_size: 1 + c.mates, partner_count: c.partners });

export function equalRatios(n: number): number[] {
  const seats = Math.max(1, Math.trunc(n));
  const each = Math.floor(10000 / seats);
  const out = Array.from({ length: seats }, () => each);
  out[0] = each + 10000 - each * seats;
  return out;
}
/** The group's own ratios when they fit its seats and sum to 10000, else equal ones. */
export function groupRatios(g: Pick<GroupOrder, 'seat_count' | 'ratios_bp'>): number[] {
  const r = g.ratios_bp;
  if (r.length === g.seat_count && r.every((x) => Number.isFinite(x)) && r.reduce((a, b) => a + b, 0) === 10000)
    return [...r];
  return equalRatios(g.seat_count);
}
export function seatAmounts(total: number, seats: number): number[] {
  const n = Math.max(1, Math.trunc(seats));
  const each = Math.floor(total / n);
  const out = Array.from({ length: n }, () => each);
  out[0] = each + total - each * n;
  return out;
}
export const nextSeatIndex = (joined: number, seats: number) => Math.min(Math.max(0, joined), seats - 1);
export function fellowBuyers(g: Pick<GroupOrder, 'mate_slots' | 'mate_joined_count' | 'seat_count' | 'joined_count'>) {
  const slots = g.mate_slots ?? Math.max(0, g.seat_count - 1);
  const joined = g.mate_joined_count ?? Math.max(0, g.joined_count - 1);
  return { slots, joined, missing: Math.max(0, slots - joined) };
}
/** The caller's share: the own seat's amount, else an even share. */
export function myShare(
  g: Pick<GroupOrder, 'total_stones' | 'seat_count'>,
  seat?: { amount_stones: number } | null,
): number {
  if (seat) return seat.amount_stones;
  return Math.round(g.total_stones / Math.max(1, g.seat_count));
}
/** The next seat's amount (a joiner's share). */
export function nextSeatAmount(g: GroupOrder, ahead = 0): number {
  return seatAmounts(g.total_stones, g.seat_count)[nextSeatIndex(g.joined_count + ahead, g.seat_count)] ?? 0;
}
export function nextSeatRatio(g: GroupOrder, ahead = 0): number {
  return groupRatios(g)[nextSeatIndex(g.joined_count + ahead, g.seat_count)] ?? 0;
}
/** Basis points as a percentage with at most one decimal: 3334 → "33.3%". */
export function ratioText(bp: number): string {
  const p = Math.round(bp / 10) / 10;
  return `${Number.isInteger(p) ? p.toFixed(0) : p.toFixed(1)}%`;
}
/** The difference an initiator pays to take the group alone (display only). */
export const convertDifference = (g: Pick<GroupOrder, 'total_stones' | 'seat_count'>) =>
  Math.max(0, g.total_stones - Math.round(g.total_stones / Math.max(1, g.seat_count)));

const pad = (n: number) => String(n).padStart(2, '0');
/** "今天 HH:MM", "昨天 HH:MM", "MM-DD HH:MM" or "—". */
export function groupDate(value: unknown, now: Date = new Date()): string {
  const d = parseServerTime(value);
  if (!d) return '—';
  const time = `${pad(d.getHours())}:${pad(d.getMinutes())}`;
  const day = (x: Date) => new Date(x.getFullYear(), x.getMonth(), x.getDate()).getTime();
  const diff = Math.round((day(now) - day(d)) / 86_400_000);
  if (diff === 0) return `今天 ${time}`;
  if (diff === 1) return `昨天 ${time}`;
  return `${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${time}`;
}

export const GROUP_STATUS_LABEL: Readonly<Record<string, string>> = Object.freeze({
  forming: '拼单中',
  full: '已满员 · 待派单',
  solo_offer: '转独享待确认',
});
export const groupStatusLabel = (s: string) => GROUP_STATUS_LABEL[s] ?? '已结束';
const GROUP_EXPLAIN: Readonly<Record<string, string>> = Object.freeze({
  forming: '成团后进入接单大厅由陪玩先抢先得；成团前可随时退出并全额退款。',
  full: '已全员支付，正在等待陪玩接单。',
  solo_offer: '拼单未满员，发起人可补差价转独享；放弃则全员全额退款。',
  dispatched: '已进入接单大厅，等待陪玩先抢先得。',
  order_created: '订单已生成，可在订单列表查看。',
});
export const groupExplain = (s: string) => GROUP_EXPLAIN[s] ?? '本拼单已结束。';
/** The rank line: the mode label and the trimmed rank, joined by " · ". */
export function rankLine(g: Pick<GroupOrder, 'game_mode' | 'rank'>): string {
  return [GAME_MODE_LABEL[g.game_mode] ?? '', g.rank.trim()].filter(Boolean).join(' · ');
}
/** The countdown target of a group: the solo offer's end while it runs, else the forming window's. */
export const groupDeadline = (g: GroupOrder) =>
  (g.status === 'solo_offer' ? g.solo_offer_expires : g.expires_at) || null;
export const ACTIVE_GROUP = new Set(['forming', 'full', 'solo_offer']);

export const SEAT_STATE: Readonly<Record<string, string>> = Object.freeze({
  held: '已支付',
  escrowed: '已支付',
  refunded: '已退款',
  solo: '已转独享',
  kicked: '已移出',
  transferred: '已转让',
});
export const seatState = (s: string) => SEAT_STATE[s] ?? '—';
export const GAME_MODE_LABEL: Readonly<Record<string, string>> = Object.freeze({ match: '匹配', rank: '排位' });

const GROUP_ERRORS: Readonly<Record<string, { text: string; server?: boolean }>> = Object.freeze({
  GROUP_FULL: { text: '拼单人数已满，看看别的拼单吧' },
  GROUP_CLOSED: { text: '拼单已关闭（成团后不可退出，退款只发生在陪玩拒单或整单取消）', server: true },
  GROUP_SEAT_LIMIT: { text: '你同时参与的拼单已到上限', server: true },
  GROUP_ORDER_DISABLED: { text: '拼单功能暂未开放' },
  INSUFFICIENT_STONE_BALANCE: { text: '灵石不足，请先充值', server: true },
  CLIENT_TOO_OLD: { text: '客户端版本过低，请先更新' },
  IDENTITY_VERIFICATION_REQUIRED: { text: '拼单需要先完成实名认证' },
});
/** The user's text for a failed group call. */
export function groupErrorText(e: unknown, fallback = '拼单操作失败，请重试'): string {
  if (!(e instanceof HttpError)) return (e instanceof Error && e.message) || fallback;
  // A message the client made up from its lead-in and the status is no server text.
  const message = e.message.endsWith(` (${e.status})`) ? '' : e.message;
  const known = e.code ? GROUP_ERRORS[e.code] : undefined;
  if (known) return known.server && message ? message : known.text;
  return message || fallback;
}
