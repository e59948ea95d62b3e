// The system-message calls: the service's announcements (list and read marks).
//
//   const { items, unread_count } = await listAnnouncements(1, 4);

import { apiRequest, queryString } from '../../shared/http';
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
  apiRequest<SystemList<Announcement>>(apiUrl(`/api/v1/announcements${queryString({ page, page_size: size })}`), { headers: jsonHeaders() }, '公告加载失败');

export const markAnnouncementRead = (id: number) => send<unknown>('POST', `/api/v1/announcements/${encodeURIComponent(String(id))}/read`, '公告已读失败');

export const markAllAnnouncementsRead = () => send<unknown>('POST', '/api/v1/announcements/read-all', '公告已读失败');
