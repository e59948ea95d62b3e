// The sect client: every REST call of sects with its lead-in. Ids go into paths only as positive
// integers; any other id fails before a request is made.
//
//   const { items, total } = await listSects({ page: 1, page_size: 12, sort_by: 'level', tab: 'all' });
//   await reviewApplication(7, 1002, true);

import { apiRequest, path, queryString } from '../../shared/http';
import { apiUrl, jsonHeaders } from '../../shared/session';
import {
  sectId,
  type Announcement,
  type CommissionEntry,
  type CommissionSummary,
  type MemberRankRow,
  type MySectStatus,
  type SectCard,
  type SectDetail,
  type SectRankRow,
  type Taxonomies,
} from './model';

const get = <T>(url: string, leadIn: string) => apiRequest<T>(apiUrl(url), { headers: jsonHeaders() }, leadIn);
const send = <T = unknown>(method: string, url: string, body: unknown, leadIn: string) =>
  apiRequest<T>(
    apiUrl(url),
    { method, headers: jsonHeaders(), ...(body === undefined ? {} : { body: JSON.stringify(body) }) },
    leadIn,
    { allowEmptyBody: true },
  );

export const BAD_ID = '无效的编号';

/** The checked id, or a failed call. */
function idOf(value: number): number {
  const id = sectId(value);
  if (id === null) throw new Error(BAD_ID);
  return id;
}
const sect = (id: number, rest = '') => path`/api/v1/sect/${idOf(id)}` + rest;
const call = <T>(f: () => Promise<T>): Promise<T> => {
  try {
    return f();
  } catch (e) {
    return Promise.reject(e);
  }
};

export interface ListQuery {
  page?: number;
  page_size?: number;
  sort_by?: string;
  tab?: string;
  level?: number;
  min_level?: number;
  keyword?: string;
  category?: string;
  game?: string;
  tag?: string;
}
export interface Paged<T> {
  items: T[];
  total: number;
  page?: number;
}

export const listSects = (q: ListQuery) =>
  get<Paged<SectCard>>(`/api/v1/sect${queryString({ ...q })}`, '加载宗门列表失败');
export const myStatus = () => get<MySectStatus>('/api/v1/sect/me', '加载宗门状态失败');

export interface DetailQuery {
  page?: number;
  page_size?: number;
  game?: string;
  role?: 'all' | 'leader' | 'member';
  online_only?: boolean;
}
export const sectDetail = (id: number, q: DetailQuery = {}) =>
  call(() =>
    get<SectDetail>(
      sect(
        id,
        queryString({
          page: q.page ?? 1,
          page_size: q.page_size ?? 20,
          game: q.game,
          role: q.role === 'all' ? undefined : q.role,
          online_only: q.online_only ? 1 : undefined,
        }),
      ),
      '加载宗门详情失败',
    ),
  );

export interface CreateRequest {
  name: string;
  slogan?: string;
  description?: string;
  badge_base64?: string;
  cover_base64?: string;
  category?: string;
  tags?: string[];
  game_keys?: string[];
}
export const createSect = (req: CreateRequest) => send<{ id: number }>('POST', '/api/v1/sect', req, '创建宗门失败');

export interface UpdateRequest {
  category: string;
  tags: string[];
  game_keys: string[];
  cover_base64?: string;
  banner_base64s?: string[];
}
export const updateSect = (id: number, req: UpdateRequest) => call(() => send('PUT', sect(id), req, '保存宗门失败'));
export const dissolveSect = (id: number) => call(() => send('DELETE', sect(id), undefined, '注销宗门失败'));
export const applyToSect = (id: number) => call(() => send('POST', sect(id, '/apply'), undefined, '申请加入失败'));
export const reviewApplication = (id: number, partnerId: number, approve: boolean) =>
  call(() =>
    send(
      'POST',
      sect(id, '/review'),
      { partner_id: idOf(partnerId), approve },
      approve ? '通过申请失败' : '拒绝申请失败',
    ),
  );
export const leaveSect = (id: number) => call(() => send('POST', sect(id, '/leave'), undefined, '退出宗门失败'));
export const kickMember = (id: number, partnerId: number) =>
  call(() => send('POST', sect(id, '/kick'), { partner_id: idOf(partnerId) }, '移出成员失败'));
export const unfollowSect = (id: number) => call(() => send('DELETE', sect(id, '/follow'), undefined, '取消关注失败'));
export const taxonomies = () => get<Partial<Taxonomies>>('/api/v1/sect/taxonomies', '加载宗门分类失败');

export const commissions = (id: number, page = 1, pageSize = 20) =>
  call(() =>
    get<{ items: CommissionEntry[]; summary?: CommissionSummary; total: number; page?: number }>(
      sect(id, `/earnings${queryString({ page, page_size: pageSize })}`),
      '加载分成流水失败',
    ),
  );

export const sectRanking = (sortBy: string, limit = 50) =>
  get<{ items: SectRankRow[]; my_rank?: { sect_id?: number; rank?: number } | null; total?: number }>(
    `/api/v1/sect/ranking${queryString({ sort_by: sortBy, limit })}`,
    '加载宗门排行榜失败',
  );

export const announcements = (id: number, kind = '', page = 1, pageSize = 50) =>
  call(() =>
    get<{ items: Announcement[]; total: number }>(
      sect(id, `/announcements${queryString({ kind, page, page_size: pageSize })}`),
      '加载宗门公告失败',
    ),
  );
export const publishAnnouncement = (
  id: number,
  req: { kind: string; title: string; content: string; image_base64?: string },
) => call(() => send('POST', sect(id, '/announcements'), req, '发布公告失败'));
export const pinAnnouncement = (id: number, aid: number, pinned: boolean) =>
  call(() =>
    send('PUT', sect(id, path`/announcements/${idOf(aid)}`), { pinned }, pinned ? '置顶失败' : '取消置顶失败'),
  );
export const deleteAnnouncement = (id: number, aid: number) =>
  call(() => send('DELETE', sect(id, path`/announcements/${idOf(aid)}`), undefined, '删除公告失败'));

export const memberRanking = (id: number, board: string, limit = 10) =>
  call(() =>
    get<{ items: MemberRankRow[]; period?: string | null }>(
      sect(id, `/member-ranking${queryString({ board, limit })}`),
      '加载宗门排行榜失败',
    ),
  );
