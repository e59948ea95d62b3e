// Server times are texts like "2024-05-01 10:20:30.123456" in local time.
//
//   parseServerTime('2024-05-01 10:20:30.123456')   // Date 10:20:30.123 local
//   formatRelativeTime('2024-05-01 10:20:30')        // "10:20" today, "昨天 10:20", "05-01 10:20", …

const pad2 = (n: number) => String(n).padStart(2, '0');
const DAY_MS = 86_400_000;

export function parseServerTime(text: unknown): Date | null {
  if (typeof text !== 'string') return null;
  let s = text.trim();
  if (s === '') return null;
  s = s.replace(' ', 'T').replace(/(\.\d{3})\d+/, '$1');
  // A bare date would otherwise be read as UTC midnight.
  if (/^\d{4}-\d{2}-\d{2}$/.test(s)) s += 'T00:00:00';
  const d = new Date(s);
  return Number.isNaN(d.getTime()) ? null : d;
}

export const hhmm = (d: Date) => `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
export const hhmmss = (d: Date) => `${hhmm(d)}:${pad2(d.getSeconds())}`;

const midnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

export function formatRelativeTime(text: unknown, now: Date = new Date()): string {
  const t = parseServerTime(text);
  if (!t) return '';
  const days = Math.round((midnight(now) - midnight(t)) / DAY_MS);
  if (days <= 0) return hhmm(t);
  if (days === 1) return `昨天 ${hhmm(t)}`;
  if (t.getFullYear() === now.getFullYear()) return `${pad2(t.getMonth() + 1)}-${pad2(t.getDate())} ${hhmm(t)}`;
  return `${t.getFullYear()}-${pad2(t.getMonth() + 1)}-${pad2(t.getDate())} ${hhmm(t)}`;
}

export function formatFullTime(text: unknown): string {
  const t = parseServerTime(text);
  if (!t) return '';
  return `${t.getFullYear()}.${t.getMonth() + 1}.${t.getDate()} ${hhmmss(t)}`;
}

/** An absolute http(s) URL unchanged; anything else resolved against the base when possible. */
export function resolveUrl(value: string | null | undefined, base: string): string | null {
  if (!value) return null;
  if (/^https?:\/\//i.test(value)) return value;
  try {
    return new URL(value, base).toString();
  } catch {
    return value;
  }
}
