// Quick orders ("快速下单"): readers of requests, candidates and hall entries, the error texts and
// the client of /api/v1/quick-order/requests and the payment POST /api/v1/order/quick.
//
//   const request = await quickApi.publish(form, 'grab');
//   const { items } = await quickApi.claims(request.id);

import { apiRequest, HttpError, path, queryString } from '../../shared/http';
import { apiUrl, identityGate, jsonHeaders } from '../../shared/session';
import { codedErrorText } from './rides';

export type QuickMode = 'grab' | 'match';
export const QUICK_MODE_LABELS: Readonly<Record<QuickMode, string>> = Object.freeze({
  grab: '陪玩抢单',
  match: '系统匹配',
});

export interface QuickOrderRequest {
  id: number;
  game: string;
  partner_types: string[];
  quantity_hours: number;
  required_companions: number;
  remark: string;
  voice_room_platform: string;
  voice_room_url: string;
  required_gender: string;
  mode: QuickMode;
  ref_price_stones: number;
  status: 'paid' | 'closed' | 'expired' | 'open';
  order_batch_id: string;
  expires_at: string;
}
export interface ChatPeer {
  user_id: number;
  nickname: string;
  avatar_url: string;
}
export interface QuickOrderCandidate {
  user_id: number;
  partner_profile_id: number;
  nickname: string;
  avatar_url: string;
  price_stones: number;
  price_unit: '局' | '小时' | '';
  rating: number;
  match_level: 'all' | 'partial';
  unmatched_conditions: string[];
  chat_peer: ChatPeer;
  online: boolean;
}
export interface QuickHallEntry {
  id: number;
  user_id: number;
  game: string;
  partner_types: string[];
  quantity_hours: number;
  remark: string;
  mode: QuickMode;
  ref_price_stones: number;
  status: string;
  expires_at: string;
  created_at: string;
  claimed: boolean;
  required_gender: string;
}
export interface QuickBatch {
  batch_id: string;
  orders: Array<Record<string, unknown>>;
  total_amount: number;
  stone_balance: number | null;
}
export interface QuickForm {
  game: string;
  partner_types: string[];
  quantity_hours: number;
  required_companions: number;
  remark: string;
  required_gender: string;
  voice_room_platform: string;
  voice_room_url: string;
}
export const defaultQuickForm = (): QuickForm => ({
  game: '',
  partner_types: [],
  quantity_hours: 1,
  required_companions: 1,
  remark: '',
  required_gender: '',
  voice_room_platform: '',
  voice_room_url: '',
});

// ---------------------------------------------------------------- readers

type Raw = Record<string, unknown>;
const rec = (v: unknown): Raw | null => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Raw) : null);
const num = (v: unknown, d = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
const text = (v: unknown) => (typeof v === 'string' ? v : '');
const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const gender = (v: unknown) => (v === '男' || v === '女' ? v : '');
const modeOf = (v: unknown): QuickMode => (v === 'grab' ? 'grab' : 'match');

export function readQuickRequest(v: unknown): QuickOrderRequest | null {
  let r = rec(v);
  if (r && rec(r.request)) r = rec(r.request);
  if (!r || !(num(r.id) > 0)) return null;
  const status = r.status === 'paid' || r.status === 'closed' || r.status === 'expired' ? r.status : 'open';
  return {
    id: num(r.id),
    game: text(r.game),
    partner_types: texts(r.partner_types),
    quantity_hours: num(r.quantity_hours, 1),
    required_companions: num(r.required_companions, 1),
    remark: text(r.remark),
    voice_room_platform: text(r.voice_room_platform),
    voice_room_url: text(r.voice_room_url),
    required_gender: gender(r.required_gender),
    mode: modeOf(r.mode),
    ref_price_stones: num(r.ref_price_stones),
    status,
    order_batch_id: text(r.order_batch_id),
    expires_at: text(r.expires_at),
  };
}

export function readCandidate(v: unknown): QuickOrderCandidate | null {
  const r = rec(v);
  if (!r || !(num(r.partner_profile_id) > 0)) return null;
  const nickname = text(r.nickname);
  const avatar = text(r.avatar_url);
  const peer = rec(r.chat_peer) ?? {};
  return {
    user_id: num(r.user_id),
    partner_profile_id: num(r.partner_profile_id),
    nickname,
    avatar_url: avatar,
    price_stones: num(r.price_stones),
    price_unit: r.price_unit === '局' || r.price_unit === '小时' ? r.price_unit : '',
    rating: num(r.rating),
    match_level: r.match_level === 'all' ? 'all' : 'partial',
    unmatched_conditions: texts(r.unmatched_conditions),
    chat_peer: {
      user_id: num(peer.user_id, num(r.user_id)),
      nickname: text(peer.nickname) || nickname,
      avatar_url: text(peer.avatar_url) || avatar,
    },
    online: r.online === true,
  };
}

export function readHallEntry(v: unknown): QuickHallEntry | null {
  const r = rec(v);
  if (!r || !(num(r.id) > 0)) return null;
  return {
    id: num(r.id),
    user_id: num(r.user_id),
    game: text(r.game),
    partner_types: texts(r.partner_types),
    quantity_hours: num(r.quantity_hours, 1),
    remark: text(r.remark),
    mode: modeOf(r.mode),
    ref_price_stones: num(r.ref_price_stones),
    status: text(r.status),
    expires_at: text(r.expires_at),
    created_at: text(r.created_at),
    claimed: r.claimed === true,
    required_gender: gender(r.required_gender),
  };
}

const candidates = (v: unknown) =>
  Array.isArray(v) ? v.map(readCandidate).filter((x): x is QuickOrderCandidate => x !== null) : [];

// ---------------------------------------------------------------- errors

const QUICK_FIXED: Record<string, string> = {
  INSUFFICIENT_STONE_BALANCE: '灵石余额不足，请充值后重试',
  QUICK_ORDER_LIMIT_EXCEEDED: '超出上限：人数不超过该游戏上限，单次 1-24 小时',
  QUICK_ORDER_REQUEST_ID_REQUIRED: '下单标识丢失，请返回上一步重试',
  QUICK_ORDER_REQUEST_CLOSED: '该需求已关闭或已付款，请重新发布',
  QUICK_ORDER_DISABLED: '快速下单暂未开放，请稍后再试',
  QUICK_ORDER_CLAIM_TAKEN: '你已抢过这条需求',
};
const QUICK_DEFAULT: Record<string, string> = { QUICK_ORDER_PARTNER_INVALID: '所选陪玩当前不可接单，请刷新候选后重选' };

export const quickErrorText = (e: unknown) => codedErrorText(e, QUICK_FIXED, QUICK_DEFAULT, '操作失败');
export const isQuickClosed = (e: unknown) => e instanceof HttpError && e.code === 'QUICK_ORDER_REQUEST_CLOSED';

// ---------------------------------------------------------------- client

const ROOT = '/api/v1/quick-order/requests';
const get = (url: string, leadIn: string) =>
  apiRequest<unknown>(apiUrl(url), { headers: jsonHeaders() }, leadIn, { allowEmptyBody: true });
const post = (url: string, body: unknown, leadIn: string) =>
  apiRequest<unknown>(
    apiUrl(url),
    { method: 'POST', headers: jsonHeaders(), ...(body === undefined ? {} : { body: JSON.stringify(body) }) },
    leadIn,
    { allowEmptyBody: true },
  );
const one = (id: number, rest: string) => `${ROOT}${path`/${id}`}${rest}`;

export async function publish(form: QuickForm, mode: QuickMode): Promise<QuickOrderRequest> {
  const body = {
    game: form.game,
    partner_types: form.partner_types,
    quantity_hours: form.quantity_hours,
    required_companions: form.required_companions,
    remark: form.remark.trim(),
    required_gender: form.required_gender,
    mode,
    voice_room_platform: form.voice_room_platform,
    voice_room_url: form.voice_room_url,
  };
  const r = readQuickRequest(await post(ROOT, body, '发布需求失败'));
  if (!r) throw new HttpError('发布需求失败', 502);
  return r;
}

export async function candidatesOf(id: number) {
  const r = rec(await get(one(id, '/candidates'), '加载候选失败')) ?? {};
  return { items: candidates(r.items), ref_price_stones: num(r.ref_price_stones) };
}

export async function claim(id: number): Promise<void> {
  await post(one(id, '/claim'), undefined, '抢单失败');
}

export async function claims(id: number) {
  const r = rec(await get(one(id, '/claims'), '加载抢单列表失败')) ?? {};
  return { items: candidates(r.items) };
}

export async function randomPick(id: number): Promise<number[]> {
  const r = rec(await post(one(id, '/random-pick'), undefined, '随机抽人失败')) ?? {};
  return (Array.isArray(r.partner_ids) ? r.partner_ids : []).filter(
    (x): x is number => typeof x === 'number' && Number.isFinite(x) && x > 0,
  );
}

export async function close(id: number): Promise<void> {
  await post(one(id, '/close'), undefined, '关闭需求失败');
}

/** The caller's open request, or null (an empty 204 reply). */
export async function mine(): Promise<QuickOrderRequest | null> {
  return readQuickRequest(await get(`${ROOT}/mine`, '加载进行中的需求失败'));
}

export async function hallList(game = ''): Promise<QuickHallEntry[]> {
  const r = rec(await get(`${ROOT}${queryString({ mode: 'grab', game })}`, '加载快速下单需求失败')) ?? {};
  return (Array.isArray(r.items) ? r.items : []).map(readHallEntry).filter((x): x is QuickHallEntry => x !== null);
}

export interface QuickPay {
  game: string;
  quantity_hours: number;
  partner_ids: number[];
  remark: string;
  required_gender: string;
  request_id: string;
  quick_request_id: number;
}
export async function pay(p: QuickPay): Promise<QuickBatch> {
  const remark = p.remark.trim();
  const { remark: _r, ...rest } = p;
  const body = remark ? { ...rest, remark } : rest;
  const r = rec(await identityGate(() => post('/api/v1/order/quick', body, '下单失败'))) ?? {};
  return {
    batch_id: text(r.batch_id),
    orders: Array.isArray(r.orders) ? r.orders.filter((o): o is Record<string, unknown> => rec(o) !== null) : [],
    total_amount: num(r.total_amount),
    stone_balance: typeof r.stone_balance === 'number' && Number.isFinite(r.stone_balance) ? r.stone_balance : null,
  };
}
