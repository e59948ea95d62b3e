// The client of the partner, order, review, follow and blacklist calls. Public reads go without a
// token; the others send the signed-in user's bearer; the gated ones are repeated once after the
// real-name verification a 403 "IDENTITY_VERIFICATION_REQUIRED" asks for.
//
//   const { items, total } = await listProfiles({ page: 1, page_size: 20, game: '英雄联盟' });
//   const { order } = await createOrder({ partner_id: 7, price_type: 'duration', quantity: 2 });

import { apiRequest, DEFAULT_LEAD_IN, HttpError, path, queryString } from '../../shared/http';
import { apiUrl, identityGate, jsonHeaders } from '../../shared/session';
import type {
  BlacklistEntry,
  ChatMessage,
  ContentDocument,
  CreateOrderRequest,
  MyStats,
  NewcomerOffers,
  Order,
  OrderWithBalance,
  Page,
  PartnerProfile,
  PlatformPrice,
  ProfileQuery,
  Quote,
  QuoteRequest,
  Review,
} from './types';

const get = <T>(url: string, leadIn: string, auth = true) =>
  apiRequest<T>(apiUrl(url), auth ? { headers: jsonHeaders() } : {}, leadIn);
const send = <T>(method: string, url: string, body: unknown, leadIn: string) =>
  apiRequest<T>(
    apiUrl(url),
    { method, headers: jsonHeaders(), ...(body === undefined ? {} : { body: JSON.stringify(body) }) },
    leadIn,
    { allowEmptyBody: true },
  );

// ---------------------------------------------------------------- profiles and levels

export const listProfiles = (q: ProfileQuery) =>
  get<Page<PartnerProfile>>(`/api/v1/partner/profiles${queryString({ ...q })}`, '加载失败', false);

export const getProfile = (id: number) => get<PartnerProfile>(path`/api/v1/partner/profiles/${id}`, '加载失败', false);

/** The partner profile of a user, or null when the user has none. */
export async function profileOfUser(userId: number): Promise<PartnerProfile | null> {
  const r = await listProfiles({ user_id: userId, page: 1, page_size: 1 });
  return r?.items?.[0] ?? null;
}

/** The caller's own partner profile; null when there is none yet (404). */
export async function myProfile(): Promise<PartnerProfile | null> {
  try {
    return await get<PartnerProfile>('/api/v1/partner/profile/me', '加载失败');
  } catch (e) {
    if (e instanceof HttpError && e.status === 404) return null;
    throw e;
  }
}

export const updateMyProfile = (fields: Partial<PartnerProfile>) =>
  identityGate(() => send<PartnerProfile>('PUT', '/api/v1/partner/profile', fields, '更新失败'));

export const myLevel = () => get<{ level: string | null }>('/api/v1/partner/level', '加载等级失败');

export const levelList = () => get<Array<{ name: string }>>('/api/v1/partner/levels', '加载陪玩等级失败', false);

export async function uploadVoiceSample(data: string, ext?: string): Promise<string> {
  const r = await send<{ url: string }>(
    'POST',
    '/api/v1/partner/voice-sample',
    ext ? { data, ext } : { data },
    DEFAULT_LEAD_IN,
  );
  return r.url;
}

// ---------------------------------------------------------------- orders

const order = (id: number, rest = '') => `${path`/api/v1/order/${id}`}${rest}`;

export const quoteOrder = (req: QuoteRequest) => send<Quote>('POST', '/api/v1/order/quote', req, '获取报价失败');

export const createOrder = (req: CreateOrderRequest) =>
  identityGate(() => send<OrderWithBalance>('POST', '/api/v1/order/create', req, '下单失败'));

export const platformPrice = (game: string) =>
  get<PlatformPrice>(`/api/v1/order/platform-price?game=${encodeURIComponent(game)}`, '获取平台价失败');

export const getOrder = (id: number) => get<Order>(order(id), '加载失败');

export const myOrders = (page = 1, pageSize = 10) =>
  get<Page<Order>>(`/api/v1/order/my${queryString({ page, page_size: pageSize })}`, '加载失败');

export const myStats = () => get<MyStats>('/api/v1/order/my-stats', '加载失败');

export interface PartnerOrdersQuery {
  type?: 'play';
  status?: string;
  origin?: 'designated';
  scope?: 'history';
  page?: number;
  page_size?: number;
}
export const partnerOrders = (q: PartnerOrdersQuery) =>
  get<Page<Order>>(`/api/v1/order/partner${queryString({ ...q })}`, '加载失败');

export const orderPool = (page = 1, pageSize = 20) =>
  get<Page<Order>>(`/api/v1/order/pool${queryString({ page, page_size: pageSize })}`, '加载抢单列表失败');

export const newcomerOffers = () => get<NewcomerOffers>('/api/v1/order/newcomer', '加载新人特惠失败');

export const newcomerOrder = (game: string, tier = '', requiredGender = '') =>
  identityGate(() =>
    send<{ order: Order }>(
      'POST',
      '/api/v1/order/newcomer',
      { game, tier, required_gender: requiredGender },
      '下单失败',
    ),
  );

export type OrderAction =
  | 'grab'
  | 'pick'
  | 'accept'
  | 'complete'
  | 'timer/request-start'
  | 'timer/start'
  | 'timer/pause'
  | 'timer/resume'
  | 'timer/end'
  | 'timer/complete-unit'
  | 'confirm';

/** The shared form of the life-cycle operations: PUT /{id}/{action}, a body only when given. */
export const orderAction = <T = Order>(id: number, action: OrderAction, body?: unknown) =>
  send<T>('PUT', order(id, `/${action}`), body, '操作失败');

export const grabOrder = (id: number) => orderAction<Partial<Order>>(id, 'grab');
export const pickCandidate = (id: number, partnerId: number) => orderAction(id, 'pick', { partner_id: partnerId });
export const acceptOrder = (id: number) => orderAction(id, 'accept');
export const completeOrder = (id: number, resultGoodsWan?: number) =>
  orderAction(id, 'complete', resultGoodsWan === undefined ? undefined : { result_goods_wan: resultGoodsWan });
export const confirmOrder = (id: number) => orderAction(id, 'confirm');

export async function cancelOrder(id: number, reason: string): Promise<Order> {
  const r = await send<{ order?: Order } & Order>('PUT', order(id, '/cancel'), { reason }, '取消失败');
  return r?.order ?? r;
}

export async function payOrder(id: number): Promise<OrderWithBalance> {
  const r = await send<Partial<OrderWithBalance> & Order>('POST', order(id, '/pay'), {}, '支付失败');
  return r && r.order ? (r as OrderWithBalance) : { order: r as Order };
}

export const transferOrder = (id: number, reasonCode: string, reasonText: string) =>
  identityGate(() =>
    send<{ from_order: Order; order: Order }>(
      'PUT',
      order(id, '/transfer'),
      { reason_code: reasonCode, reason_text: reasonText },
      '转单失败',
    ),
  );

export const freeOrder = <T = unknown>(id: number, request: unknown) =>
  send<T>('POST', order(id, '/free-order'), request, '免单失败');

export const setVoiceRoom = (id: number, platform: string, url: string) =>
  send<Order>('PUT', order(id, '/voice-room'), { platform, url }, '保存失败');

export async function chatHistory(id: number, afterId = 0): Promise<ChatMessage[]> {
  const r = await get<{ items?: ChatMessage[] }>(
    order(id, `/messages${afterId > 0 ? `?after_id=${afterId}` : ''}`),
    '加载失败',
  );
  return r?.items ?? [];
}

export const sendChat = (id: number, message: { content: string } | { image_base64: string }) =>
  send<ChatMessage>('POST', order(id, '/messages'), message, '发送失败');

// ---------------------------------------------------------------- reviews, follows, blacklist, documents

export const writeReview = (request: unknown) => send<unknown>('POST', '/api/v1/review/create', request, '评价失败');

export const partnerReviews = (profileId: number, page = 1, pageSize = 20) =>
  get<Page<Review>>(
    `${path`/api/v1/review/partner/${profileId}`}?page=${page}&page_size=${pageSize}`,
    '加载失败',
    false,
  );

export const follow = (userId: number) => send<unknown>('POST', '/api/v1/follow', { user_id: userId }, '关注失败');
export const unfollow = (userId: number) =>
  send<unknown>('DELETE', path`/api/v1/follow/${userId}`, undefined, '取消关注失败');
export const followStatus = (userId: number) =>
  get<{ following: boolean }>(path`/api/v1/follow/status/${userId}`, '加载失败');
export const myFollows = <T = unknown>(page = 1, pageSize = 20) =>
  get<{ items: T[]; [k: string]: unknown }>(
    `/api/v1/follow/my${queryString({ page, page_size: pageSize })}`,
    '加载失败',
  );

export const block = (userId: number, reason = '') =>
  send<BlacklistEntry>('POST', '/api/v1/blacklist/add', { blocked_user_id: userId, reason }, '拉黑失败');
export const blockStatus = (userId: number) =>
  get<{ blocked: boolean }>(path`/api/v1/blacklist/status/${userId}`, '加载失败');
export const unblock = (entryId: number) =>
  send<unknown>('DELETE', path`/api/v1/blacklist/remove/${entryId}`, undefined, '操作失败');
export const myBlacklist = (page = 1, pageSize = 20) =>
  get<{ items: BlacklistEntry[] }>(`/api/v1/blacklist/my${queryString({ page, page_size: pageSize })}`, '加载失败');

export async function contentDocument(key: string): Promise<ContentDocument> {
  const r = await get<Partial<ContentDocument>>(
    `/api/v1/content-documents/${encodeURIComponent(key)}`,
    '内容加载失败，请稍后重试',
    false,
  );
  return { key: r?.key || key, title: r?.title ?? '', body: r?.body ?? '', updated_at: r?.updated_at ?? '' };
}
