// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { coinText, serviceHours, thousands, usedClock } from './figures';

describe('personal center figures', () => {
  it.each([
    [359999, '100'],
    [541800, '150'],
    [5400, '1.5'],
    [3600, '1'],
    [0, '0'],
  ])('%i service seconds → %s 小时', (s, h) => expect(serviceHours(s)).toBe(h));
  it.each([
    [1234.5, '1,234.50'],
    [20, '20'],
    [0.004, '0'],
  ])('coins %d → %s', (c, t) => expect(coinText(c)).toBe(t));
  it('orders and the live clock', () => {
    expect([thousands(12345), usedClock(3725), usedClock(65)]).toEqual(['12,345', '01:02:05', '01:05']);
  });
});
