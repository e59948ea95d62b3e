// Money and count display. Amounts travel as integers: money in cents (分), stones (灵石) and
// coins (金币) in tenths of a yuan (1 yuan = 10 stones).
//
//   formatYuanFromCents(150)          // "1.5"
//   formatStones(12.9)                // "12 灵石"
//   parseYuanToTenths('12.50')        // 125

/** The value as a finite number, or null when missing or not numeric. */
function num(v: unknown): number | null {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

/** Decimal text without trailing zeros (and without a trailing "."). */
function trimZeros(text: string): string {
  return text.includes('.') ? text.replace(/0+$/, '').replace(/\.$/, '') : text;
}

/** Rounds to two decimals on the decimal text, so 1.005 becomes 1.01. */
function round2(v: number): number {
  const r = Number(`${Math.round(Number(`${v}e2`))}e-2`);
  return Number.isFinite(r) ? r : Math.round(v * 100) / 100;
}

export function formatCount(n: number): string {
  if (!Number.isFinite(n)) return '0';
  if (n < 10_000) return String(n);
  const tenThousands = Math.floor(n / 10_000);
  const thousands = Math.floor(n / 1_000) % 10;
  return thousands === 0 ? `${tenThousands} 万` : `${tenThousands}.${thousands} 万`;
}

export function formatYuanFromCents(cents: unknown): string {
  const c = num(cents);
  if (c === null) return '0';
  const yuan = c / 100;
  if (Number.isInteger(yuan)) return String(yuan === 0 ? 0 : yuan);
  const text = trimZeros(yuan.toFixed(2));
  return text === '-0' ? '0' : text;
}

export function formatStones(stones: unknown): string {
  const s = num(stones);
  if (s === null) return '0 灵石';
  const whole = Math.trunc(s);
  return `${whole === 0 ? 0 : whole} 灵石`;
}

export function formatCoins(coins: unknown): string {
  const c = num(coins);
  if (c === null) return '0 金币';
  const r = round2(c);
  return `${trimZeros(String(r === 0 ? 0 : r))} 金币`;
}

export function stonesToYuan(stones: unknown): string {
  const s = num(stones);
  return s === null ? '0' : formatYuanFromCents(s * 10);
}

export function coinsToYuan(coins: unknown): string {
  const c = num(coins);
  return c === null ? '0' : formatYuanFromCents(c * 10);
}

/**
 * A yuan amount typed by the user in tenths (stones): "12.5" → 125. Not a plain decimal → 0;
 * more than one significant decimal → NaN (the caller shows that as invalid); ≤ 0 → 0.
 */
export function parseYuanToTenths(input: unknown): number {
  if (input === null || input === undefined) return 0;
  const text = (typeof input === 'number' ? (Number.isFinite(input) ? String(input) : '') : String(input)).trim();
  const m = /^(\d+)(?:\.(\d+))?$/.exec(text);
  if (!m) return 0;
  const decimals = (m[2] ?? '').replace(/0+$/, '');
  if (decimals.length > 1) return NaN;
  const tenths = Number(m[1]) * 10 + (decimals === '' ? 0 : Number(decimals));
  return tenths > 0 ? tenths : 0;
}

export interface PricedOrder {
  id?: number | string;
  pay_currency?: string | null;
  stones_amount?: number | null;
  total_price?: number | null;
}

const isStoneOrder = (o: PricedOrder) => o.pay_currency === 'stone';

export function orderStones(order: PricedOrder): number {
  if (!isStoneOrder(order)) return 0;
  const stones = num(order.stones_amount) ?? 0;
  if (stones > 0) return stones;
  return Math.round((num(order.total_price) ?? 0) / 10);
}

const yuan2 = (cents: unknown) => `¥${((num(cents) ?? 0) / 100).toFixed(2)}`;

export function formatOrderPrice(order: PricedOrder): string {
  return isStoneOrder(order) ? formatStones(orderStones(order)) : yuan2(order.total_price);
}

export function formatOrderAmount(order: PricedOrder): string {
  return isStoneOrder(order) ? orderStones(order).toFixed(2) : yuan2(order.total_price);
}

export function orderDisplayId(order: { id?: number | string | null }): string {
  return `VQ${order.id ?? ''}`;
}

export function formatFileSize(bytes: number): string {
  const b = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (b < 1024) return `${b} B`;
  if (b < 1_048_576) return `${(b / 1024).toFixed(1)} KB`;
  return `${(b / 1_048_576).toFixed(1)} MB`;
}
