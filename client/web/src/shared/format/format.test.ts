// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  coinsToYuan,
  formatCoins,
  formatCount,
  formatFileSize,
  formatFullTime,
  formatOrderAmount,
  formatOrderPrice,
  formatRelativeTime,
  formatStones,
  formatYuanFromCents,
  orderDisplayId,
  orderStones,
  parseServerTime,
  parseYuanToTenths,
  resolveUrl,
  stonesToYuan,
} from '.';

const stoneOrder = { id: 42, pay_currency: 'stone', stones_amount: 0, total_price: 1234 };
const cashOrder = { id: 7, pay_currency: 'cny', stones_amount: 0, total_price: 1990 };

describe('display formatting', () => {
  it.each<[string, () => unknown, unknown]>([
    ['9999 stays as it is', () => formatCount(9999), '9999'],
    ['12 345 is 1.2 万', () => formatCount(12_345), '1.2 万'],
    ['10 000 is 1 万 without a zero decimal', () => formatCount(10_000), '1 万'],
    ['19 999 truncates to 1.9 万', () => formatCount(19_999), '1.9 万'],
    ['150 cents are 1.5', () => formatYuanFromCents(150), '1.5'],
    ['100 cents are 1', () => formatYuanFromCents(100), '1'],
    ['1 cent is 0.01', () => formatYuanFromCents(1), '0.01'],
    ['missing cents are 0', () => formatYuanFromCents(undefined), '0'],
    ['non-numeric cents are 0', () => formatYuanFromCents('abc'), '0'],
    ['stones are truncated', () => formatStones(12.9), '12 灵石'],
    ['missing stones', () => formatStones(null), '0 灵石'],
    ['coins round to two decimals without trailing zeros', () => formatCoins(3.456), '3.46 金币'],
    ['coins 1.005 round up on the decimal value', () => formatCoins(1.005), '1.01 金币'],
    ['coins 2.50 drop the zero', () => formatCoins(2.5), '2.5 金币'],
    ['negative zero coins show 0', () => formatCoins(-0.001), '0 金币'],
    ['missing coins', () => formatCoins(NaN), '0 金币'],
    ['125 stones are 12.5 yuan', () => stonesToYuan(125), '12.5'],
    ['coins to yuan of garbage', () => coinsToYuan('x'), '0'],
    ['12.50 parses to 125 tenths', () => parseYuanToTenths('12.50'), 125],
    ['12.55 is not a tenths amount', () => parseYuanToTenths('12.55'), NaN],
    ['letters give 0', () => parseYuanToTenths('abc'), 0],
    ['"0" gives 0', () => parseYuanToTenths('0'), 0],
    ['a number input', () => parseYuanToTenths(3.2), 32],
    ['missing input', () => parseYuanToTenths(undefined), 0],
    ['stone order with 0 stones uses total_price / 10', () => formatOrderPrice(stoneOrder), '123 灵石'],
    ['stone order stones', () => orderStones(stoneOrder), 123],
    ['stone order amount', () => formatOrderAmount(stoneOrder), '123.00'],
    ['stone order with stones_amount', () => formatOrderPrice({ ...stoneOrder, stones_amount: 55 }), '55 灵石'],
    ['cash order price', () => formatOrderPrice(cashOrder), '¥19.90'],
    ['cash order stones are 0', () => orderStones(cashOrder), 0],
    ['order display id', () => orderDisplayId(cashOrder), 'VQ7'],
    ['bytes', () => formatFileSize(1023), '1023 B'],
    ['KiB', () => formatFileSize(1536), '1.5 KB'],
    ['MiB', () => formatFileSize(5 * 1_048_576), '5.0 MB'],
    ['absolute URL unchanged', () => resolveUrl('https://x.test/a.png', 'https://api.test'), 'https://x.test/a.png'],
    [
      'path resolved against the base',
      () => resolveUrl('/u/a.png', 'https://api.test/v1/'),
      'https://api.test/u/a.png',
    ],
    ['empty URL', () => resolveUrl('', 'https://api.test'), null],
    ['unresolvable stays', () => resolveUrl('a b', 'not a base'), 'a b'],
  ])('%s', (_name, run, expected) => {
    expect(run()).toEqual(expected);
  });
});

describe('server times (local time zone)', () => {
  it('reads a blank-separated time with six fractional digits as local milliseconds', () => {
    const d = parseServerTime(' 2024-05-01 10:20:30.123456 ');
    expect(
      d && [
        d.getFullYear(),
        d.getMonth() + 1,
        d.getDate(),
        d.getHours(),
        d.getMinutes(),
        d.getSeconds(),
        d.getMilliseconds(),
      ],
    ).toEqual([2024, 5, 1, 10, 20, 30, 123]);
  });

  it.each(['', '   ', 'not a time', '2024-13-45 99:99:99'])('refuses %j', (text) => {
    expect(parseServerTime(text)).toBeNull();
  });

  const now = new Date(2024, 4, 10, 9, 0, 0);
  it.each([
    ['same day', '2024-05-10 08:05:00', '08:05'],
    ['a later day counts as today', '2024-05-11 23:59:00', '23:59'],
    ['the day before', '2024-05-09 23:59:59', '昨天 23:59'],
    ['earlier this year', '2024-01-02 03:04:05', '01-02 03:04'],
    ['another year', '2023-12-31 22:00:00', '2023-12-31 22:00'],
    ['invalid', 'garbage', ''],
  ])('relative time: %s', (_n, text, expected) => {
    expect(formatRelativeTime(text, now)).toBe(expected);
  });

  it('full time pads the clock but not the date', () => {
    expect(formatFullTime('2024-05-01 08:02:03.999999')).toBe('2024.5.1 08:02:03');
    expect(formatFullTime('')).toBe('');
  });
});
