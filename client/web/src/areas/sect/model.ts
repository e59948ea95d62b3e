// Sect records, labels and the pure helpers the sect pages share with partner cards and profiles:
// image addresses, schedule times, server timestamps, code-point lengths and card categories.
//
//   sectImage('/u/cover.png', 'https://api.x')   // 'https://api.x/u/cover.png'
//   scheduleTime('2026-12-28 09:05:00')         // '明天 09:05'
//   gradeLabel(3)                               // '三品'

import { parseServerTime } from '../../shared/format';

export interface SectCard {
  id: number;
  name?: string | null;
  cover_url?: string | null;
  category?: string | null;
  tags?: string[] | null;
  slogan?: string | null;
  member_count?: number | null;
}

export interface SectMemberRecord {
  partner_id: number;
  nickname?: string | null;
  avatar_url?: string | null;
  level?: string | null;
  is_leader?: boolean;
  bio?: string | null;
  avg_rating?: number;
  online_status?: string | null;
  online_games?: string[];
  price?: number;
  price_unit?: string | null;
}

export interface MyState {
  is_leader?: boolean;
  membership_status?: string | null;
  can_leave_at?: string | null;
  can_apply?: boolean;
  blocked_reason?: string | null;
}

export interface SectDetail {
  id: number;
  name?: string | null;
  level?: number | null;
  status?: string | null;
  badge_url?: string | null;
  cover_url?: string | null;
  banner_urls?: string[] | null;
  slogan?: string | null;
  description?: string | null;
  category?: string | null;
  tags?: string[] | null;
  game_keys?: string[] | null;
  leader_id?: number | null;
  leader_nickname?: string | null;
  leader_level?: string | null;
  member_count?: number | null;
  capacity?: number | null;
  online_count?: number | null;
  created_at?: string | null;
  members?: { total?: number; items?: SectMemberRecord[] } | null;
  my_state?: MyState | null;
}

export interface PendingApplication {
  partner_id: number;
  nickname?: string | null;
  avatar_url?: string | null;
  level?: string | null;
  created_at?: string | null;
}

export interface MySectStatus {
  sect?: { id: number; name?: string | null } | null;
  pending_applications?: PendingApplication[] | null;
  membership?: { status?: string | null } | null;
  my_application?: { sect_name?: string | null; created_at?: string | null } | null;
  can_create?: boolean;
  create_blocked_reason?: string | null;
  cooldown_until?: string | null;
}

export interface TaxonomyItem {
  key: string;
  name: string;
}
export interface Taxonomies {
  categories: TaxonomyItem[];
  tags: TaxonomyItem[];
}

export interface CommissionEntry {
  id: number;
  partner_id: number;
  partner_nickname?: string | null;
  order_id?: number | null;
  order_stones?: number | null;
  commission?: number | null;
  commission_rate?: number | null;
  status?: string | null;
  created_at?: string | null;
  settled_at?: string | null;
}
export interface CommissionSummary {
  total_commission?: number;
  pending_commission?: number;
  settled_commission?: number;
  today_commission?: number;
  month_commission?: number;
}

export interface Announcement {
  id: number;
  kind?: string | null;
  title?: string | null;
  content?: string | null;
  image_url?: string | null;
  pinned?: boolean;
  created_at?: string | null;
}

export interface SectRankRow {
  id: number;
  rank: number;
  name?: string | null;
  level?: number | null;
  badge_url?: string | null;
  leader_nickname?: string | null;
  member_count?: number | null;
  capacity?: number | null;
  monthly_volume?: number | null;
  avg_rating?: number | null;
}

export interface MemberRankRow {
  rank: number;
  partner_id: number;
  nickname?: string | null;
  avatar_url?: string | null;
  value?: number | string | null;
  unit?: string | null;
}

// ---------------------------------------------------------------- labels

const GRADES = ['一品', '二品', '三品', '四品', '五品'] as const;
export const GRADE_OPTIONS = Object.freeze(GRADES.map((label, i) => ({ value: i + 1, label })));

export function gradeLabel(level: unknown): string {
  const n = Number(level);
  return Number.isInteger(n) && n >= 1 && n <= 5 ? GRADES[n - 1]! : GRADES[0];
}

const MEMBERSHIP: Readonly<Record<string, string>> = Object.freeze({
  pending: '待审核',
  approved: '在宗',
  rejected: '已拒绝',
  left: '已退出',
  kicked: '被移出',
});
export const membershipLabel = (status: string) => MEMBERSHIP[status] ?? status;

export const COMMISSION_STATUS: Readonly<Record<string, { label: string; colour: string }>> = Object.freeze({
  pending: { label: '待结算', colour: '#f59e0b' },
  settled: { label: '已入账', colour: '#3fb950' },
  reversed: { label: '已回滚', colour: '#f85149' },
});
export const commissionLabel = (status: string | null | undefined) =>
  COMMISSION_STATUS[status ?? '']?.label ?? (status || '');

export const ANNOUNCEMENT_KINDS = Object.freeze([
  { key: 'urgent', label: '紧急通知', colour: '#8F1717' },
  { key: 'penalty', label: '处罚通知', colour: '#59478F' },
  { key: 'normal', label: '普通公告', colour: '#4F4F4F' },
] as const);
export type AnnouncementKind = (typeof ANNOUNCEMENT_KINDS)[number]['key'];
export function announcementKind(kind: unknown): (typeof ANNOUNCEMENT_KINDS)[number] {
  return ANNOUNCEMENT_KINDS.find((k) => k.key === kind) ?? ANNOUNCEMENT_KINDS[2];
}

export const MEMBER_BOARDS = Object.freeze([
  { key: 'orders', label: '接单榜' },
  { key: 'tips', label: '打赏榜' },
  { key: 'popularity', label: '人气榜' },
] as const);

export const SECT_BOARDS = Object.freeze([
  { key: 'volume', label: '月流水' },
  { key: 'members', label: '人数' },
  { key: 'rating', label: '平均评分' },
] as const);

export const MARKET_TABS = Object.freeze([
  { key: 'all', label: '全部宗门', empty: '没有找到匹配的宗门，试试调整筛选条件' },
  { key: 'following', label: '关注宗门', empty: '还没有关注任何宗门，去「全部宗门」看看' },
  { key: 'ordered', label: '下单过的宗门', empty: '还没有下过单的宗门，去宗门里挑位弟子下单吧' },
] as const);
export type MarketTab = (typeof MARKET_TABS)[number]['key'];

export const SORTS = Object.freeze([
  { key: 'level', label: '按品级' },
  { key: 'members', label: '按人数' },
  { key: 'created_at', label: '按创建时间' },
] as const);

// ---------------------------------------------------------------- limits

export const LIMITS = Object.freeze({
  nameMin: 2,
  nameMax: 12,
  slogan: 20,
  declaration: 100,
  tags: 5,
  games: 5,
  banners: 3,
  title: 20,
  content: 500,
  imageBytes: 200 * 1024,
});

/** Length in Unicode code points (an emoji counts once). */
export const codePoints = (text: string) => Array.from(text).length;

export const memberName = (m: { partner_id: number; nickname?: string | null }) => m.nickname || `陪玩#${m.partner_id}`;

/** A positive integer id, or null: ids go into paths only in this form. */
export function sectId(value: unknown): number | null {
  const n = typeof value === 'string' && /^\d+$/.test(value) ? Number(value) : value;
  return typeof n === 'number' && Number.isSafeInteger(n) && n > 0 ? n : null;
}

// ---------------------------------------------------------------- images and times

/**
 * The loadable address of a sect picture: http(s) (any case) and "data:image" as they are, "/…"
 * on the API origin, anything else none.
 */
export function sectImage(value: unknown, origin: string): string | null {
  if (typeof value !== 'string') return null;
  const v = value.trim();
  if (v === '') return null;
  if (/^https?:\/\//i.test(v) || v.startsWith('data:image')) return v;
  if (v.startsWith('/')) return origin.replace(/\/+$/, '') + v;
  return null;
}

/** Server timestamps: "YYYY-MM-DD HH:MM:SS[.ffffff]" read as local time. */
export const parseSectTime = parseServerTime;

const pad2 = (n: number) => String(n).padStart(2, '0');
const midnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

/** Moments mostly in the future: "HH:MM" today, "明天 HH:MM", else "[YYYY-]MM-DD HH:MM". */
export function scheduleTime(text: unknown, now: Date = new Date()): string {
  const t = parseSectTime(text);
  if (!t) return '';
  const days = Math.round((midnight(t) - midnight(now)) / 86_400_000);
  const clock = `${pad2(t.getHours())}:${pad2(t.getMinutes())}`;
  if (days === 0) return clock;
  if (days === 1) return `明天 ${clock}`;
  const year = t.getFullYear() === now.getFullYear() ? '' : `${t.getFullYear()}-`;
  return `${year}${pad2(t.getMonth() + 1)}-${pad2(t.getDate())} ${clock}`;
}

/** "YYYY/MM/DD HH:MM:SS" of an announcement, or "". */
export function slashTime(text: unknown): string {
  const t = parseSectTime(text);
  if (!t) return '';
  return `${t.getFullYear()}/${pad2(t.getMonth() + 1)}/${pad2(t.getDate())} ${pad2(t.getHours())}:${pad2(t.getMinutes())}:${pad2(t.getSeconds())}`;
}

/** The category label of a card: its category's name, else its first tag's; keys when unknown. */
export function categoryLabel(
  card: { category?: string | null; tags?: string[] | null },
  tax: Taxonomies | null,
): string {
  const nameOf = (list: TaxonomyItem[] | undefined, key: string) => list?.find((i) => i.key === key)?.name ?? key;
  if (card.category) return nameOf(tax?.categories, card.category);
  const first = card.tags?.[0];
  return first ? nameOf(tax?.tags, first) : '';
}

/** "约 {n}KB" of a data URL. */
export const approxKb = (dataUrl: string) => `约 ${Math.round(dataUrl.length / 1024)}KB`;

export const errorMessage = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);
