// Pure rules of the channel pages: the remaining silence, the channel tree's groups, the menu
// clamp, the do-not-disturb list, names and times.

import { parseServerTime } from '../../shared/format';
import type { Category, Channel, Member } from './types';

const pad2 = (n: number) => String(n).padStart(2, '0');

/** "即将解除", "剩余 {m} 分钟", "剩余 {h} 小时" or "剩余 {d} 天", each rounded up. */
export function remainingSilence(until: unknown, now: number): string {
  const end = typeof until === 'number' ? new Date(until) : parseServerTime(until);
  const left = end ? end.getTime() - now : NaN;
  if (!Number.isFinite(left) || left <= 0) return '即将解除';
  if (left < 3600000) return `剩余 ${Math.ceil(left / 60000)} 分钟`;
  if (left < 86400000) return `剩余 ${Math.ceil(left / 3600000)} 小时`;
  return `剩余 ${Math.ceil(left / 86400000)} 天`;
}

export interface Silence {
  muted: boolean;
  until: string | number | null;
  notice: string;
}

/** True while a moderator's silence applies: muted and an end time is known or the mute notice shows. */
export function isSilenced(s: Silence): boolean {
  return s.muted && (s.until !== null && s.until !== '' ? true : s.notice.startsWith('你已被禁言'));
}

export function silencedHint(s: Silence, now: number): string {
  if (s.until === null || s.until === '') return '你已被禁言，暂时无法发言';
  return `你已被禁言，${remainingSilence(s.until, now)}，暂时无法发言`;
}

export interface TreeGroup {
  id: number;
  name: string;
  channels: Channel[];
}

export const UNCATEGORISED = 0;
export const OTHER_GROUP = -1;

/** "未分类", the sect's categories in order, then "其他" for unknown categories; empty groups left out. */
export function treeGroups(categories: readonly Category[], channels: readonly Channel[]): TreeGroup[] {
  const known = new Set(categories.map((c) => c.id));
  const of = (pred: (c: Channel) => boolean) => channels.filter(pred);
  const cat = (c: Channel) => c.category_id ?? UNCATEGORISED;
  const groups: TreeGroup[] = [
    { id: UNCATEGORISED, name: '未分类', channels: of((c) => cat(c) === UNCATEGORISED) },
    ...categories.map((k) => ({
      id: k.id,
      name: k.name ?? '',
      channels: of((c) => cat(c) === k.id && k.id !== UNCATEGORISED),
    })),
    { id: OTHER_GROUP, name: '其他', channels: of((c) => cat(c) !== UNCATEGORISED && !known.has(cat(c))) },
  ];
  return groups.filter((g) => g.channels.length > 0);
}

export const MENU_MARGIN = 8;
export const MENU_ITEM_HEIGHT = 34;
export const MENU_WIDTH = 180;

/** The menu's top-left corner: at the pointer, kept `MENU_MARGIN` px inside the window. */
export function clampMenu(
  x: number,
  y: number,
  items: number,
  separators: number,
  win: { width: number; height: number },
  width = MENU_WIDTH,
): { left: number; top: number } {
  const height = items * MENU_ITEM_HEIGHT + separators;
  const left = Math.max(MENU_MARGIN, Math.min(x, win.width - width - MENU_MARGIN));
  const top = Math.max(MENU_MARGIN, Math.min(y, win.height - height - MENU_MARGIN));
  return { left, top };
}

export const DND_KEY = 'velq_channel_dnd';

export function readDnd(storage: Pick<Storage, 'getItem'> | null): number[] {
  try {
    const v: unknown = JSON.parse(storage?.getItem(DND_KEY) ?? '[]');
    return Array.isArray(v) ? v.filter((x): x is number => typeof x === 'number' && Number.isFinite(x)) : [];
  } catch {
    return [];
  }
}

export function writeDnd(storage: Pick<Storage, 'setItem'> | null, list: readonly (number | string)[]): void {
  try {
    storage?.setItem(DND_KEY, JSON.stringify(list.map(Number).filter(Number.isFinite)));
  } catch {
    /* storage full or refused */
  }
}

export const memberName = (m: Pick<Member, 'user_id' | 'nickname'>) => m.nickname || `用户 ${m.user_id}`;

/** Members sorted by slot, then user id. */
export function sortedMembers(list: readonly Member[]): Member[] {
  return [...list].sort((a, b) => (a.slot ?? 0) - (b.slot ?? 0) || a.user_id - b.user_id);
}

/** Whether the member is the user: by user id, or by own slot when the user id is unknown. */
export function isMe(m: Member, me: { userId: number | null; slot: number }): boolean {
  if (me.userId !== null) return m.user_id === me.userId;
  return me.slot > 0 && m.slot === me.slot;
}

/** Hours:minutes today or later, "昨天 " yesterday, else month-day, with the year when not this year. */
export function chatTime(text: unknown, now: Date = new Date()): string {
  const t = parseServerTime(text);
  if (!t) return '';
  const hm = `${pad2(t.getHours())}:${pad2(t.getMinutes())}`;
  const day = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  const diff = Math.round((day(now) - day(t)) / 86400000);
  if (diff <= 0) return hm;
  if (diff === 1) return `昨天 ${hm}`;
  const md = `${pad2(t.getMonth() + 1)}-${pad2(t.getDate())} ${hm}`;
  return t.getFullYear() === now.getFullYear() ? md : `${t.getFullYear()}-${md}`;
}

/** YYYY/MM/DD HH:MM:SS in local time. */
export function stamp(text: unknown): string {
  const t = parseServerTime(text);
  if (!t) return '';
  return `${t.getFullYear()}/${pad2(t.getMonth() + 1)}/${pad2(t.getDate())} ${pad2(t.getHours())}:${pad2(t.getMinutes())}:${pad2(t.getSeconds())}`;
}

/** "刚刚", "{m} 分钟前" or "{h} 小时前", rounded. */
export function demandAge(text: unknown, now: number): string {
  const t = parseServerTime(text);
  const ms = t ? now - t.getTime() : 0;
  if (!(ms >= 60000)) return '刚刚';
  if (ms < 3600000) return `${Math.round(ms / 60000)} 分钟前`;
  return `${Math.round(ms / 3600000)} 小时前`;
}

export const utf16Length = (s: string) => s.trim().length;
export const codePoints = (s: string) => Array.from(s.trim()).length;

/** The first visible game of a window of `size`, moved as little as needed to hold the selected one. */
export function keepVisible(start: number, selected: number, count: number, size = 3): number {
  const max = Math.max(0, count - size);
  const s = Math.min(Math.max(start, selected - size + 1), selected);
  return Math.min(Math.max(0, s), max);
}

/** The settings dialog's check: a name of 1..40 and, for voice, a whole participant limit 2..16. */
export function settingsValid(name: string, limit: string, voice: boolean): boolean {
  const n = utf16Length(name);
  if (n < 1 || n > 40) return false;
  if (!voice) return true;
  if (!/^\d+$/.test(limit.trim())) return false;
  const v = Number(limit);
  return v >= 2 && v <= 16;
}
