// Pure display rules of the partner profile view.

const SIGNS = [
  '水瓶座',
  '双鱼座',
  '白羊座',
  '金牛座',
  '双子座',
  '巨蟹座',
  '狮子座',
  '处女座',
  '天秤座',
  '天蝎座',
  '射手座',
  '摩羯座',
];
const BOUNDARY = [20, 19, 21, 20, 21, 22, 23, 23, 23, 24, 23, 22];

/** The zodiac sign of a "month-day" birthday; null for anything else. */
export function zodiacOf(birthday: string | null | undefined): string | null {
  const m = /^(\d{1,2})-(\d{1,2})$/.exec((birthday ?? '').trim());
  if (!m) return null;
  const month = Number(m[1]);
  const day = Number(m[2]);
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  return day >= BOUNDARY[month - 1]! ? SIGNS[month - 1]! : SIGNS[(month + 10) % 12]!;
}

/** Counts from 1000 up in thousands with one decimal and "K". */
export function kCount(n: number): string {
  const v = Number(n) || 0;
  return v >= 1000 ? `${(Math.floor(v / 100) / 10).toFixed(1)}K` : String(v);
}

/** Week minutes as hours with at most one decimal ("5h", "1.7h"). */
export const weekHours = (minutes: number) => `${Math.round(((Number(minutes) || 0) / 60) * 10) / 10}h`;

export const VIEW_WIDTH = 942;
export const VIEW_HEIGHT = 635;

/** The view's scale in a window, never below 0.2. */
export const viewScale = (w: number, h: number) =>
  Math.max(0.2, Math.min(1, (w - 32) / VIEW_WIDTH, (h - 32) / VIEW_HEIGHT));

/** "MM-DD" of a server time, or empty. */
export function monthDay(text: string | null | undefined): string {
  const t = text ? Date.parse(text) : NaN;
  if (!Number.isFinite(t)) return '';
  const d = new Date(t);
  return `${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}
