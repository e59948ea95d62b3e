// REST calls of the voice channels: channels, messages, invitations, the demand board and channel
// management. Channel, sect, role and user ids go into paths only as positive integers.

import { apiRequest, HttpError, path, queryString } from '../../shared/http';
import { apiUrl, jsonHeaders } from '../../shared/session';
import type {
  Ban,
  Banner,
  Candidate,
  Category,
  Channel,
  ChannelKind,
  ChannelMessage,
  ClubCard,
  Demand,
  LogEntry,
  Member,
  Permissions,
  Role,
  SearchHit,
  SectChannels,
} from './types';

/** The id as a positive integer, or a thrown error (nothing else reaches a path). */
export function posId(id: unknown): number {
  const n = typeof id === 'number' ? id : typeof id === 'string' && /^\d+$/.test(id) ? Number(id) : NaN;
  if (!Number.isSafeInteger(n) || n <= 0) throw new Error('ID 无效');
  return n;
}

const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const get = <T>(url: string, leadIn: string) => apiRequest<T>(apiUrl(url), { headers: jsonHeaders() }, leadIn);
const send = <T>(method: string, url: string, body: unknown, leadIn: string) =>
  apiRequest<T>(
    apiUrl(url),
    { method, headers: jsonHeaders(), ...(body === undefined ? {} : { body: JSON.stringify(body) }) },
    leadIn,
    { allowEmptyBody: true },
  );
const ch = (id: unknown) => path`/api/v1/channel/${posId(id)}`;

export interface HallReply {
  clubs: ClubCard[];
  banners: Banner[];
  agentName: string;
}

export async function hall(q: string): Promise<HallReply> {
  const r = await get<{ clubs?: unknown; banners?: unknown; ai?: { agent_name?: unknown } }>(
    `/api/v1/channel/hall${queryString({ q })}`,
    '加载频道大厅失败',
  );
  return {
    clubs: list(r?.clubs),
    banners: list(r?.banners),
    agentName: typeof r?.ai?.agent_name === 'string' ? r.ai.agent_name : '',
  };
}

const PERMISSIONS = ['manage_info', 'manage_roles', 'view_logs', 'moderate', 'delete_channel'] as const;

export async function sectChannels(sectId: unknown): Promise<SectChannels> {
  const r = await get<
    Partial<SectChannels> & { viewer?: { can_manage?: unknown; permissions?: Record<string, unknown> } }
  >(path`/api/v1/channel/sect/${posId(sectId)}`, '加载频道列表失败');
  const granted = r?.viewer?.permissions ?? {};
  const permissions: Permissions = {};
  for (const k of PERMISSIONS) if (granted[k] === true) permissions[k] = true;
  return {
    sect: r?.sect ?? { sect_id: posId(sectId) },
    categories: list<Category>(r?.categories),
    channels: list<Channel>(r?.channels),
    viewer: { can_manage: r?.viewer?.can_manage === true, permissions },
  };
}

export const search = async (q: string) =>
  list<SearchHit>(
    (await get<{ items?: unknown }>(`/api/v1/channel/search${queryString({ q })}`, '搜索频道失败'))?.items,
  );

export interface NewChannel {
  name: string;
  kind: ChannelKind;
  category_id?: number;
  cover_base64?: string;
}
export const createChannel = async (sectId: unknown, body: NewChannel) =>
  (await send<{ channel: Channel }>('POST', path`/api/v1/channel/sect/${posId(sectId)}/channels`, body, '创建频道失败'))
    ?.channel;
export const createCategory = async (sectId: unknown, name: string) =>
  (
    await send<{ category: Category }>(
      'POST',
      path`/api/v1/channel/sect/${posId(sectId)}/categories`,
      { name },
      '创建分类失败',
    )
  )?.category;
export const updateChannelSettings = async (
  id: unknown,
  body: { name?: string; category_id?: number; max_participants?: number },
) => (await send<{ channel: Channel }>('PATCH', ch(id), body, '保存频道失败'))?.channel;
export const updateChannelInfo = (
  id: unknown,
  body: { name?: string; description?: string; avatar_base64?: string; cover_base64?: string },
) => send<void>('PATCH', ch(id), body, '保存频道信息失败');
export const deleteChannel = (id: unknown) => send<void>('DELETE', ch(id), undefined, '删除频道失败');

export async function channel(
  id: unknown,
): Promise<{ channel: Channel; members: Member[]; messages: ChannelMessage[] }> {
  const r = await get<{ channel?: Channel; members?: unknown; messages?: unknown }>(ch(id), '加载频道失败');
  return { channel: r?.channel ?? { id: posId(id) }, members: list(r?.members), messages: list(r?.messages) };
}
export const messages = async (id: unknown, afterId = 0) =>
  list<ChannelMessage>(
    (
      await get<{ messages?: unknown }>(
        `${ch(id)}/messages?after_id=${Math.max(0, Math.floor(afterId) || 0)}`,
        '加载频道消息失败',
      )
    )?.messages,
  );
export const sendMessage = async (id: unknown, content: string) =>
  (await send<{ message: ChannelMessage }>('POST', `${ch(id)}/messages`, { content }, '发送失败'))?.message;
export const invite = (id: unknown, partnerUserId: unknown) =>
  send<void>('POST', `${ch(id)}/invite`, { partner_user_id: posId(partnerUserId) }, '邀请失败');

// ---------------------------------------------------------------- demand board

export const DEMAND_TEXTS: Readonly<Record<string, string>> = Object.freeze({
  DEMAND_QUOTA_EXCEEDED: '同一频道同时只能有 1 条需求（全站最多 3 条）——等它结束或先关闭再发布',
  DEMAND_FORBIDDEN: '请先回到该频道再操作',
  DEMAND_NOT_FOUND: '需求单已不存在（可能已过期或被关闭）',
  DEMAND_CHANNEL_INVALID: '频道不存在或已关闭',
});

/** The text a demand failure shows. A server error's own text is its message unless only the lead-in stood in for it. */
export function demandError(e: unknown): string {
  if (e instanceof HttpError) {
    const fixed = e.code ? DEMAND_TEXTS[e.code] : undefined;
    if (fixed) return fixed;
    const own = e.message && !/\(\d+\)$/.test(e.message) ? e.message : '';
    return own || (e.code === 'DEMAND_INVALID' ? '需求内容不合法' : '操作失败');
  }
  return e instanceof Error && e.message ? e.message : '操作失败';
}

export interface DemandWrite {
  channel_id: number;
  game: string;
  partner_types: string[];
  quantity_hours: number;
  remark: string;
}
export const publishDemand = (body: DemandWrite) =>
  send<void>('POST', '/api/v1/channel/demand', { ...body, channel_id: posId(body.channel_id) }, '发布需求失败');
export const channelDemands = async (channelId: unknown) =>
  list<Demand>(
    (await get<{ demands?: unknown }>(`/api/v1/channel/demand?channel_id=${posId(channelId)}`, '加载需求列表失败'))
      ?.demands,
  );
export const myDemands = async (channelId: unknown) =>
  list<Demand>(
    (await get<{ demands?: unknown }>(`/api/v1/channel/demand/mine?channel_id=${posId(channelId)}`, '加载我的需求失败'))
      ?.demands,
  );
export async function candidates(demandId: unknown): Promise<{ candidates: Candidate[]; refPrice: number }> {
  const r = await get<{ candidates?: unknown; ref_price_stones?: unknown }>(
    path`/api/v1/channel/demand/${posId(demandId)}/candidates`,
    '加载候选失败',
  );
  return {
    candidates: list(r?.candidates),
    refPrice: typeof r?.ref_price_stones === 'number' ? r.ref_price_stones : 0,
  };
}
export const closeDemand = (demandId: unknown) =>
  send<void>('POST', path`/api/v1/channel/demand/${posId(demandId)}/close`, undefined, '关闭需求失败');

let partnerTypesCache: string[] | null = null;
/** The partner types' names, loaded once per page life; a failure gives an empty list and is not kept. */
export async function partnerTypes(): Promise<string[]> {
  if (partnerTypesCache) return partnerTypesCache;
  try {
    const r = await get<unknown>('/api/v1/partner/types', '加载陪玩类型失败');
    const items = Array.isArray(r) ? r : list<unknown>((r as { items?: unknown } | null)?.items);
    partnerTypesCache = items
      .map((x) => {
        const rec = (x ?? {}) as { name?: unknown; key?: unknown };
        return typeof rec.name === 'string' && rec.name ? rec.name : typeof rec.key === 'string' ? rec.key : '';
      })
      .filter((n) => n !== '');
    return partnerTypesCache;
  } catch {
    return [];
  }
}
export const forgetPartnerTypes = () => {
  partnerTypesCache = null;
};

// ---------------------------------------------------------------- management

const manage = (id: unknown) => `${ch(id)}/manage`;
export async function roles(id: unknown): Promise<{ items: Role[]; total: number; limit: number }> {
  const r = await get<{ items?: unknown; total?: unknown; limit?: unknown }>(`${manage(id)}/roles`, '加载身份组失败');
  const items = list<Role>(r?.items);
  return {
    items,
    total: typeof r?.total === 'number' ? r.total : items.length,
    limit: typeof r?.limit === 'number' ? r.limit : 0,
  };
}
export const createRole = (id: unknown, body: { name: string; description: string }) =>
  send<void>('POST', `${manage(id)}/roles`, body, '创建身份组失败');
export const updateRole = (id: unknown, roleId: unknown, body: { name: string; description: string }) =>
  send<void>('PUT', `${manage(id)}/roles/${posId(roleId)}`, body, '保存身份组失败');
export const deleteRole = (id: unknown, roleId: unknown) =>
  send<void>('DELETE', `${manage(id)}/roles/${posId(roleId)}`, undefined, '删除身份组失败');
export type LogKind = 'all' | 'ban' | 'kick';
export async function logs(
  id: unknown,
  kind: LogKind,
  page: number,
  pageSize: number,
): Promise<{ items: LogEntry[]; total: number }> {
  const r = await get<{ items?: unknown; total?: unknown }>(
    `${manage(id)}/logs${queryString({ kind: kind === 'all' ? null : kind, page, page_size: pageSize })}`,
    '加载管理日志失败',
  );
  const items = list<LogEntry>(r?.items);
  return { items, total: typeof r?.total === 'number' ? r.total : items.length };
}
export const bans = async (id: unknown) =>
  list<Ban>((await get<{ items?: unknown }>(`${manage(id)}/bans`, '加载封禁列表失败'))?.items);
export const liftBan = (id: unknown, userId: unknown) =>
  send<void>('DELETE', `${manage(id)}/bans/${posId(userId)}`, undefined, '解除封禁失败');
