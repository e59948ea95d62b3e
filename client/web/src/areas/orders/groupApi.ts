// The group-order client (/api/v1/group-orders): create, mine, pool, one group and the seat
// changes. A reply's `balance_after` replaces the signed-in user's stone balance; a reply without
// a readable group is a failure.
//
//   const { group, seats } = await joinGroup(12);

import { apiRequest, HttpError, path, queryString } from '../../shared/http';
import { apiUrl, jsonHeaders } from '../../shared/session';
import { pageStore } from '../../shared/boot';
import { readGroup, readList, readSeat, readShare, type BuyerShare, type GroupOrder, type GroupSeat } from './rules';

const ROOT = '/api/v1/group-orders';

export interface GroupReply {
  group: GroupOrder;
  seats: GroupSeat[];
  seat: GroupSeat | null;
  buyer_shares: BuyerShare[];
  balance_after: number | null;
  replayed: boolean;
}

function call(method: string, url: string, leadIn: string, body?: unknown) {
  return apiRequest<Record<string, unknown>>(
    apiUrl(url),
    { method, headers: jsonHeaders(), ...(body === undefined ? {} : { body: JSON.stringify(body) }) },
    leadIn,
    { allowEmptyBody: true },
  );
}

function readReply(raw: Record<string, unknown> | null | undefined, missing: string): GroupReply {
  const group = readGroup(raw?.group);
  if (!group) throw new HttpError(missing, 500);
  const balance =
    typeof raw?.balance_after === 'number' && Number.isFinite(raw.balance_after) ? raw.balance_after : null;
  return {
    group,
    seats: readList(raw?.seats, readSeat),
    seat: readSeat(raw?.seat),
    buyer_shares: readList(raw?.buyer_shares, readShare),
    balance_after: balance,
    replayed: raw?.replayed === true,
  };
}

function applyBalance(r: GroupReply): GroupReply {
  if (r.balance_after !== null) pageStore()?.getState().actions.auth.updateUser({ stone_balance: r.balance_after });
  return r;
}

export interface CreateGroupRequest {
  game: string;
  quantity: number;
  required_gender: string;
  team_size: number;
  partner_count: number;
  convert_to_solo: false;
  request_id: string;
  rank: string;
  game_mode: string;
  voice_room_platform: string;
  voice_room_url: string;
}

export const createGroup = async (req: CreateGroupRequest) =>
  applyBalance(readReply(await call('POST', ROOT, '发起拼单失败', req), '拼单响应缺少拼单'));

export async function myGroups(): Promise<GroupOrder[]> {
  const r = await call('GET', `${ROOT}/mine`, '加载我的拼单失败');
  return readList(r?.items, readGroup);
}

export async function groupPool(game = '', page = 0, pageSize = 0): Promise<GroupOrder[]> {
  const q = {
    game: game.trim() || undefined,
    page: page > 0 ? page : undefined,
    page_size: pageSize > 0 ? pageSize : undefined,
  };
  const r = await call('GET', `${ROOT}/pool${queryString(q)}`, '加载拼单池失败');
  return readList(r?.items, readGroup);
}

export const getGroup = async (id: number) =>
  readReply(await call('GET', ROOT + path`/${id}`, '加载拼单失败'), '拼单不存在');

export type GroupChange = 'join' | 'leave' | 'convert' | 'decline-convert';
const LEAD_IN: Record<GroupChange, string> = {
  join: '加入拼单失败',
  leave: '退出拼单失败',
  convert: '转独享失败',
  'decline-convert': '放弃转独享失败',
};

export const changeGroup = async (id: number, change: GroupChange) =>
  applyBalance(readReply(await call('POST', ROOT + path`/${id}/` + change, LEAD_IN[change]), '拼单响应缺少拼单'));
