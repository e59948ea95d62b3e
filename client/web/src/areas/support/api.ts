// The support client: conversations and their messages, after-sales requests, the staff lock of
// a conversation and the support center's date formats.
//
//   const { conversation, message, auto_reply } = await startConversation({ content: '转人工' });
//   await markRead(conversation.id);

import { apiRequest, path, queryString } from '../../shared/http';
import { apiUrl, jsonHeaders } from '../../shared/session';
import { parseServerTime } from '../../shared/format';

export interface SupportConversation {
  id: number;
  title?: string | null;
  category?: string | null;
  status?: string | null;
  order?: Record<string, unknown> | null;
  unread_user?: number;
  last_message?: string | null;
  updated_at?: string | null;
  locked_by_admin_id?: number | null;
  locked_by_employee_no?: number | null;
  lock_expires_at?: string | null;
}

export interface SupportMessage {
  id: number;
  conversation_id: number;
  sender?: string;
  sender_admin_id?: number | null;
  sender_employee_no?: number | null;
  kind?: string | null;
  ref_id?: number | null;
  content?: string | null;
  image_url?: string | null;
  imageUrl?: string | null;
  localImageBase64?: string | null;
  created_at?: string | null;
  auto_reply?: SupportMessage | null;
}

export interface OutgoingMessage {
  content: string;
  category?: string;
  image_base64?: string;
}

export interface AfterSalesRequest {
  id: number;
  order_id: number;
  order?: { game?: string | null; total_price?: number | null } | null;
  status?: string;
  refund_status?: string | null;
  reason?: string | null;
  reason_type?: string | null;
  resolution?: string | null;
  created_at?: string | null;
  resolved_at?: string | null;
}

export interface EligibleOrder {
  id: number;
  game?: string | null;
  total_price?: number | null;
  status?: string | null;
  pay_status?: string | null;
  created_at?: string | null;
}

const get = <T>(url: string, leadIn: string) => apiRequest<T>(apiUrl(url), { headers: jsonHeaders() }, leadIn);
const post = <T>(url: string, body: unknown, leadIn: string) =>
  apiRequest<T>(
    apiUrl(url),
    { method: 'POST', headers: jsonHeaders(), ...(body === undefined ? {} : { body: JSON.stringify(body) }) },
    leadIn,
    { allowEmptyBody: true },
  );
const itemsOf = <T>(r: unknown): T[] => {
  const items = (r as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as T[]) : [];
};
const asMessage = (m: OutgoingMessage | string, category?: string): OutgoingMessage =>
  typeof m === 'string' ? { content: m, ...(category ? { category } : {}) } : m;

export const listConversations = async () =>
  itemsOf<SupportConversation>(await get('/api/v1/support/conversations', '查询失败'));

export const startConversation = (m: OutgoingMessage | string, category?: string) =>
  post<{ conversation: SupportConversation; message: SupportMessage; auto_reply?: SupportMessage | null }>(
    '/api/v1/support/conversations',
    asMessage(m, category),
    '发送失败',
  );

export async function loadMessages(conversationId: number, afterId = 0): Promise<SupportMessage[]> {
  const q = afterId > 0 ? queryString({ after_id: afterId }) : '';
  return itemsOf<SupportMessage>(
    await get(path`/api/v1/support/conversations/${conversationId}/messages` + q, '查询失败'),
  );
}

export const sendMessage = (conversationId: number, m: OutgoingMessage | string) =>
  post<SupportMessage>(path`/api/v1/support/conversations/${conversationId}/messages`, asMessage(m), '发送失败');

export const markRead = (conversationId: number) =>
  post<unknown>(path`/api/v1/support/conversations/${conversationId}/read`, undefined, '操作失败');

export async function listAfterSales(
  status = '',
  page = 1,
  pageSize = 20,
): Promise<{ items: AfterSalesRequest[]; total: number }> {
  const r = await get<{ total?: number }>(
    `/api/v1/support/after-sales${queryString({ status, page, page_size: pageSize })}`,
    '查询售后单失败',
  );
  const items = itemsOf<AfterSalesRequest>(r);
  return { items, total: typeof r?.total === 'number' ? r.total : items.length };
}

export const fileAfterSales = (orderId: number, reason: string, reasonType: string) =>
  post<AfterSalesRequest>(
    '/api/v1/support/after-sales',
    { order_id: orderId, reason, reason_type: reasonType },
    '提交售后失败',
  );

export const eligibleOrders = async () =>
  itemsOf<EligibleOrder>(await get('/api/v1/support/after-sales/eligible-orders', '查询可申请订单失败'));

// ---------------------------------------------------------------- helpers

export const messageImage = (m: Pick<SupportMessage, 'image_url' | 'imageUrl' | 'localImageBase64'>) =>
  m.image_url || m.imageUrl || m.localImageBase64 || '';

export function employeeLabel(n: unknown): string {
  return typeof n === 'number' && Number.isInteger(n) && n > 0 ? `工号${String(n).padStart(3, '0')}` : '';
}

export function lockExpired(c: SupportConversation, now: number = Date.now()): boolean {
  if (!c.locked_by_admin_id || !c.lock_expires_at) return false;
  const at = parseServerTime(c.lock_expires_at);
  return at !== null && at.getTime() <= now;
}

/** Who holds the conversation: "工号007", "客服", or empty when nobody (or the lock ran out). */
export function lockLabel(c: SupportConversation | null | undefined, now: number = Date.now()): string {
  if (!c || !c.locked_by_admin_id || !c.lock_expires_at || lockExpired(c, now)) return '';
  return employeeLabel(c.locked_by_employee_no) || '客服';
}

const pad2 = (n: number) => String(n).padStart(2, '0');

export function dotDateTime(t: unknown): string {
  const d = parseServerTime(t);
  return d
    ? `${d.getFullYear()}.${d.getMonth() + 1}.${d.getDate()} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`
    : '—';
}

export function dotDateOnly(t: unknown): string {
  const d = parseServerTime(t);
  return d ? `${d.getFullYear()}.${d.getMonth() + 1}.${d.getDate()}` : '—';
}

/** Month, day, hour and minute, two digits each: the conversation list's time. */
export function listTime(t: unknown): string {
  const d = parseServerTime(t);
  return d ? `${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}` : '';
}
