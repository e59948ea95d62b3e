// The private-chat and system-message calls: sessions and messages, the user's notifications
// (raw fetch) and the service's announcements.
//
//   const { items, unread_count } = await listAnnouncements(1, 4);

import { apiRequest, fetchWithTimeout, HttpError, queryString } from '../../shared/http';
import { apiUrl, jsonHeaders } from '../../shared/session';

export interface Announcement {
  id: number;
  kind?: string | null;
  title?: string | null;
  content?: string | null;
  link_url?: string | null;
  link_text?: string | null;
  created_at?: string | null;
  is_read?: boolean;
}

export interface SystemList<T> {
  items: T[];
  unread_count?: number | null;
}

const send = <T>(method: string, url: string, leadIn: string) =>
  apiRequest<T>(apiUrl(url), { method, headers: jsonHeaders() }, leadIn, { allowEmptyBody: true });

export const listAnnouncements = (page = 1, size = 20) =>
  apiRequest<SystemList<Announcement>>(
    apiUrl(`/api/v1/announcements${queryString({ page, page_size: size })}`),
    { headers: jsonHeaders() },
    '公告加载失败',
  );

export const markAnnouncementRead = (id: number) =>
  send<unknown>('POST', `/api/v1/announcements/${encodeURIComponent(String(id))}/read`, '公告已读失败');

export const markAllAnnouncementsRead = () => send<unknown>('POST', '/api/v1/announcements/read-all', '公告已读失败');

// ---------------------------------------------------------------- notifications (raw fetch)

export interface Notification {
  id: number;
  type?: string | null;
  title?: string | null;
  content?: string | null;
  created_at?: string | null;
  read?: boolean;
}

async function rawFetch(url: string, init: RequestInit, failure: string): Promise<Response> {
  let reply: Response;
  try {
    reply = await fetchWithTimeout(apiUrl(url), { ...init, headers: jsonHeaders() });
  } catch {
    throw new Error(failure);
  }
  if (!reply.ok) throw new HttpError(failure, reply.status);
  return reply;
}

export async function listNotifications(page = 1, size = 20): Promise<SystemList<Notification>> {
  const reply = await rawFetch(
    `/api/v1/worker/notifications${queryString({ page, page_size: size })}`,
    {},
    '通知加载失败',
  );
  const body = (await reply.json().catch(() => null)) as SystemList<Notification> | null;
  return { items: Array.isArray(body?.items) ? body.items : [], unread_count: body?.unread_count ?? null };
}

export async function markNotificationRead(id: number): Promise<void> {
  await rawFetch(
    `/api/v1/worker/notifications/${encodeURIComponent(String(id))}/read`,
    { method: 'PUT' },
    '通知已读失败',
  );
}

// ---------------------------------------------------------------- private chat

export interface ChatSession {
  id: number;
  peer_user_id: number;
  peer_nickname?: string | null;
  peer_avatar_url?: string | null;
  last_message_preview?: string | null;
  last_message_at?: string | null;
  unread_count?: number | null;
}

export interface PrivateMessage {
  id: number;
  session_id: number;
  sender_id: number;
  content?: string | null;
  image_url?: string | null;
  created_at?: string | null;
  read_at?: string | null;
  /** Shown before the server stored it (with a negative id). */
  pending?: boolean;
}

const sessionPath = (id: number, rest = '') => `/api/v1/chat/sessions/${encodeURIComponent(String(id))}${rest}`;
const itemsOf = <T>(r: { items?: T[] } | null | undefined): T[] => (Array.isArray(r?.items) ? r.items : []);
const post = <T>(url: string, body: unknown, leadIn: string) =>
  apiRequest<T>(
    apiUrl(url),
    { method: 'POST', headers: jsonHeaders(), ...(body === undefined ? {} : { body: JSON.stringify(body) }) },
    leadIn,
    { allowEmptyBody: true },
  );

export const createChatSession = (peerUserId: number) =>
  post<ChatSession>('/api/v1/chat/sessions', { peer_user_id: peerUserId }, '创建会话失败');

export const listChatSessions = async () =>
  itemsOf(
    await apiRequest<{ items?: ChatSession[] }>(
      apiUrl('/api/v1/chat/sessions'),
      { headers: jsonHeaders() },
      '加载会话失败',
    ),
  );

export const listChatMessages = async (sessionId: number) =>
  itemsOf(
    await apiRequest<{ items?: PrivateMessage[] }>(
      apiUrl(sessionPath(sessionId, '/messages')),
      { headers: jsonHeaders() },
      '加载消息失败',
    ),
  );

export const sendChatMessage = (sessionId: number, content: string, imageBase64?: string | null) =>
  post<PrivateMessage>(
    sessionPath(sessionId, '/messages'),
    { content, ...(imageBase64 ? { image_base64: imageBase64 } : {}) },
    '发送失败',
  );

export const markChatRead = (sessionId: number) =>
  post<unknown>(sessionPath(sessionId, '/read'), undefined, '标记已读失败');
