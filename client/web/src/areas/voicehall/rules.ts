// The voice-hall pages' rules: editor limits and checks (code points), data-URL sizes, seats,
// the chat time and the invitation text.

import type { HallSeat, HallWrite, HostWrite } from './types';

export const LIMITS = { name: 20, theme: 40, hostName: 12, persona: 500, personality: 200, hosts: 8 } as const;
export const IMAGE_MAX_BYTES = 10 * 1024 * 1024;
export const IMAGES_TOTAL_MAX_BYTES = 40 * 1024 * 1024;
export const CODE_RE = /^[A-Za-z0-9]{6,8}$/;
export const SEAT_COUNT = 8;

/** Length in Unicode code points. */
export const codePoints = (s: string) => [...s].length;

/** Decoded bytes of a data URL; anything else counts 0. */
export function dataUrlBytes(value: string): number {
  if (!value.startsWith('data:')) return 0;
  const comma = value.indexOf(',');
  if (comma < 0) return 0;
  const body = value.slice(comma + 1);
  const pad = body.endsWith('==') ? 2 : body.endsWith('=') ? 1 : 0;
  return Math.max(0, Math.floor((body.length * 3) / 4) - pad);
}

export interface EditorHost extends HostWrite {
  key: string;
}

export interface EditorForm {
  name: string;
  theme: string;
  visibility: 'public' | 'private';
  code: string;
  hosts: EditorHost[];
}

/** The first failed check in order, or the write body. */
export function checkHall(f: EditorForm): { error: string } | { body: HallWrite } {
  const name = f.name.trim();
  const theme = f.theme.trim();
  if (!name) return { error: '请输入语音厅名称' };
  if (codePoints(name) > LIMITS.name) return { error: '语音厅名称最多 20 个字' };
  if (codePoints(theme) > LIMITS.theme) return { error: '主题最多 40 个字' };
  const code = f.visibility === 'private' ? f.code.trim().toUpperCase() : '';
  if (f.visibility === 'private' && !CODE_RE.test(code)) return { error: '邀请码需为 6-8 位字母或数字' };
  const hosts: HostWrite[] = [];
  let images = 0;
  for (const [i, h] of f.hosts.entries()) {
    const hn = h.name.trim();
    if (!hn) return { error: `第 ${i + 1} 位主播名称不能为空` };
    if (codePoints(hn) > LIMITS.hostName) return { error: `主播「${hn}」名称最多 12 个字` };
    const persona = h.persona.trim();
    const personality = h.personality.trim();
    if (codePoints(persona) > LIMITS.persona) return { error: `主播「${hn}」人设最多 500 个字` };
    if (codePoints(personality) > LIMITS.personality) return { error: `主播「${hn}」性格最多 200 个字` };
    images += dataUrlBytes(h.avatar);
    hosts.push({
      ...(h.id !== undefined ? { id: h.id } : {}),
      name: hn,
      persona,
      personality,
      voice_id: h.voice_id.trim(),
      avatar: h.avatar,
    });
  }
  if (images > IMAGES_TOTAL_MAX_BYTES) return { error: '主播形象总大小过大，请压缩后重试' };
  return { body: { name, theme, visibility: f.visibility, access_code: code, hosts } };
}

/** The lowest seat number not taken, or null when all eight are. */
export function firstFreeSeat(seats: readonly HallSeat[]): number | null {
  const taken = new Set(seats.map((s) => s.seat_index));
  for (let n = 1; n <= SEAT_COUNT; n++) if (!taken.has(n)) return n;
  return null;
}

const two = (n: number) => String(n).padStart(2, '0');

/** hh:mm today or later, "昨天 hh:mm", else MM-DD hh:mm, with "YYYY-" in another year. */
export function chatTime(text: unknown, now: Date = new Date()): string {
  if (typeof text !== 'string' || !text) return '';
  const d = new Date(text);
  if (Number.isNaN(d.getTime())) return '';
  const hm = `${two(d.getHours())}:${two(d.getMinutes())}`;
  const day = (x: Date) => new Date(x.getFullYear(), x.getMonth(), x.getDate()).getTime();
  const today = day(now);
  if (day(d) >= today) return hm;
  if (day(d) === day(new Date(today - 86_400_000 / 2))) return `昨天 ${hm}`;
  const md = `${two(d.getMonth() + 1)}-${two(d.getDate())} ${hm}`;
  return d.getFullYear() === now.getFullYear() ? md : `${d.getFullYear()}-${md}`;
}

/** The text the share button copies. */
export function invitationText(h: { id: number; name: string; visibility: string; access_code?: string }): string {
  const head = `【Brelmond电竞·语音厅】${h.name}（ID:${h.id}）`;
  return h.visibility === 'private' && h.access_code ? `${head}\n邀请码：${h.access_code}` : head;
}
