// REST calls of the voice halls and the voice-clone calls. Hall ids go into paths only as
// positive integers.

import { apiRequest, path } from '../../shared/http';
import { apiUrl, bearerHeader, jsonHeaders } from '../../shared/session';
import type { ClonedVoice, Hall, HallMessage, HallSeat, HallWrite } from './types';

/** The id as a positive integer, or a thrown error (nothing else reaches a path). */
export function hallId(id: unknown): number {
  const n = typeof id === 'number' ? id : typeof id === 'string' && /^\d+$/.test(id) ? Number(id) : NaN;
  if (!Number.isSafeInteger(n) || n <= 0) throw new Error('语音厅 ID 无效');
  return n;
}

const base = (id: unknown) => path`/api/v1/voice-hall/${hallId(id)}`;
const get = <T>(url: string, leadIn: string) => apiRequest<T>(apiUrl(url), { headers: jsonHeaders() }, leadIn);
const send = <T>(method: string, url: string, body: unknown, leadIn: string) =>
  apiRequest<T>(
    apiUrl(url),
    { method, headers: jsonHeaders(), ...(body === undefined ? {} : { body: JSON.stringify(body) }) },
    leadIn,
    { allowEmptyBody: true },
  );
const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export const createHall = async (body: HallWrite) =>
  (await send<{ hall: Hall }>('POST', '/api/v1/voice-hall/create', body, '创建语音厅失败')).hall;
export const updateHall = async (id: number, body: HallWrite) =>
  (await send<{ hall: Hall }>('PUT', base(id), body, '保存语音厅失败')).hall;
export const publicHalls = async () =>
  list<Hall>((await get<{ halls?: unknown }>('/api/v1/voice-hall/list', '加载语音厅列表失败'))?.halls);
export const myHalls = async () =>
  list<Hall>((await get<{ halls?: unknown }>('/api/v1/voice-hall/mine', '加载我的语音厅失败'))?.halls);
export const hallDetail = async (id: number) => (await get<{ hall: Hall }>(base(id), '加载语音厅失败')).hall;
export const enterHall = async (id: number, accessCode: string) =>
  (await send<{ hall: Hall }>('POST', `${base(id)}/enter`, { access_code: accessCode }, '进入语音厅失败')).hall;
export const leaveHall = (id: number) => send<void>('POST', `${base(id)}/leave`, undefined, '退出语音厅失败');

/** Messages after `afterId` (always sent); `limit` 0 leaves it out. */
export async function hallMessages(id: number, afterId: number, limit = 0): Promise<HallMessage[]> {
  const q = `?after_id=${Math.max(0, Math.floor(afterId))}${limit > 0 ? `&limit=${Math.floor(limit)}` : ''}`;
  return list<HallMessage>(
    (await get<{ messages?: unknown }>(`${base(id)}/messages${q}`, '加载语音厅消息失败'))?.messages,
  );
}
export const sendHallMessage = async (id: number, content: string) =>
  (await send<{ message: HallMessage }>('POST', `${base(id)}/messages`, { content }, '发送失败')).message;
export const kickMember = (id: number, userId: number) =>
  send<void>('POST', `${base(id)}/kick`, { user_id: userId }, '移出成员失败');
export const dissolveHall = (id: number) => send<void>('POST', `${base(id)}/close`, undefined, '解散语音厅失败');
export const deleteHall = (id: number) => send<void>('DELETE', base(id), undefined, '删除语音厅失败');

const SEAT_OPS = {
  take: ['take', '上麦失败'],
  leave: ['leave', '下麦失败'],
  mute: ['mute', '操作失败'],
  clear: ['clear', '清位失败'],
  assign: ['assign', '抱麦失败'],
} as const;
export type SeatOp = keyof typeof SEAT_OPS;

/** The five seat operations; each answers with the full new seat list. */
export async function seatOp(id: number, op: SeatOp, body: Record<string, unknown> = {}): Promise<HallSeat[]> {
  const [segment, leadIn] = SEAT_OPS[op];
  return list<HallSeat>((await send<{ seats?: unknown }>('POST', `${base(id)}/seats/${segment}`, body, leadIn))?.seats);
}

// ---------------------------------------------------------------- voice cloning

const voicesOf = (reply: unknown): ClonedVoice[] =>
  Array.isArray(reply) ? (reply as ClonedVoice[]) : list<ClonedVoice>((reply as { items?: unknown } | null)?.items);

export interface CloneServer {
  origin: string;
  token: string | null;
}

export const uploadVoiceSample = (s: CloneServer, dataUrl: string) =>
  apiRequest<{ url: string; token: string }>(
    `${s.origin}/api/v1/voice-clone/samples`,
    { method: 'POST', headers: jsonHeaders(s.token), body: JSON.stringify({ data: dataUrl }) },
    '上传样本失败',
  );
export const deleteVoiceSample = (s: CloneServer, token: string) =>
  apiRequest<void>(
    `${s.origin}${path`/api/v1/voice-clone/samples/${token}`}`,
    { method: 'DELETE', headers: jsonHeaders(s.token) },
    '删除样本失败',
    { allowEmptyBody: true },
  );
export const publicVoices = async (s: CloneServer) =>
  voicesOf(await apiRequest<unknown>(`${s.origin}/api/v1/voice-clone/voices/public`, {}, '获取公开列表失败'));
export const myVoices = async (s: CloneServer) =>
  voicesOf(
    await apiRequest<unknown>(
      `${s.origin}/api/v1/voice-clone/voices/my`,
      { headers: bearerHeader(s.token) },
      '获取列表失败',
    ),
  );
