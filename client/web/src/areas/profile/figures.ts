// Figures of the personal center: thousands separators, service hours, coins, follow counts and
// the live tile's clock.
//
//   serviceHours(5400)     // "1.5"
//   coinText(1234.5)       // "1,234.50"

export const thousands = (n: number) => (Number.isFinite(n) ? Math.trunc(n) : 0).toLocaleString('en-US');

/** Hours of service: whole when 100 or more, else at most one decimal. */
export function serviceHours(seconds: number): string {
  const h = (Number.isFinite(seconds) ? Math.max(0, seconds) : 0) / 3600;
  if (h >= 100) return String(Math.floor(h));
  const one = Math.round(h * 10) / 10;
  return one >= 100 ? '100' : String(one);
}

/** Coins rounded to two decimals, with separators; decimals only when not whole. */
export function coinText(coins: number): string {
  const c = Math.round((Number.isFinite(coins) ? coins : 0) * 100) / 100;
  return Number.isInteger(c)
    ? c.toLocaleString('en-US')
    : c.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

const pad2 = (n: number) => String(n).padStart(2, '0');
export function usedClock(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${pad2(h)}:${pad2(m)}:${pad2(s % 60)}` : `${pad2(m)}:${pad2(s % 60)}`;
}
