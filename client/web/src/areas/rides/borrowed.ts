// Group-order pieces the wizard needs, under their owner's names and texts: team combinations,
// group creation and the group error texts.

import { apiRequest, HttpError } from '../../shared/http';
import { pageStore } from '../../shared/boot';
import { apiUrl, jsonHeaders } from '../../shared/session';
import { codedErrorText } from './rides';

export interface TeamCombination {
  mates: number;
  partners: number;
}

/** For a full team of t: c fellow buyers from t − 2 down to 1, partners t − 1 − c; none outside 3-21. */
export function teamCombinations(teamSize: unknown): TeamCombination[] {
  const t = typeof teamSize === 'number' ? Math.trunc(teamSize) : NaN;
  if (!Number.isFinite(t) || t < 3 || t > 21) return [];
  const out: TeamCombination[] = [];
  for (let c = t - 2; c >= 1; c--) out.push({ mates: c, partners: t - 1 - c });
  return out;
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
export interface CreatedGroup {
  group: { id: number } & Record<string, unknown>;
  seat: ({ amount_stones?: number } & Record<string, unknown>) | null;
  balance_after: number | null;
  replayed: boolean;
}

export async function createGroupOrder(req: CreateGroupRequest): Promise<CreatedGroup> {
  const r = (await apiRequest<Record<string, unknown>>(apiUrl('/api/v1/group-orders'), { method: 'POST', headers: jsonHeaders(), body: JSON.stringify(req) }, '发起拼单失败')) ?? {};
  const group = r.group && typeof r.group === 'object' ? (r.group as CreatedGroup['group']) : null;
  if (!group || !(Number(group.id) > 0)) throw new HttpError('拼单响应缺少拼单', 500);
  const balance = typeof r.balance_after === 'number' ? r.balance_after : null;
  if (balance !== null) pageStore()?.getState().actions.auth.updateUser({ stone_balance: balance });
  return { group, seat: r.seat && typeof r.seat === 'object' ? (r.seat as CreatedGroup['seat']) : null, balance_after: balance, replayed: r.replayed === true };
}

const GROUP_FIXED: Record<string, string> = {
  GROUP_FULL: '拼单人数已满，看看别的拼单吧',
  GROUP_ORDER_DISABLED: '拼单功能暂未开放',
  CLIENT_TOO_OLD: '客户端版本过低，请先更新',
  IDENTITY_VERIFICATION_REQUIRED: '拼单需要先完成实名认证',
};
const GROUP_DEFAULT: Record<string, string> = {
  GROUP_CLOSED: '拼单已关闭（成团后不可退出，退款只发生在陪玩拒单或整单取消）',
  GROUP_SEAT_LIMIT: '你同时参与的拼单已到上限',
  INSUFFICIENT_STONE_BALANCE: '灵石不足，请先充值',
};
export const groupErrorText = (e: unknown) => codedErrorText(e, GROUP_FIXED, GROUP_DEFAULT, '拼单操作失败，请重试');
