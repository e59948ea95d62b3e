// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { kCount, viewScale, weekHours, zodiacOf } from './profileRules';

describe('profile view rules', () => {
  it.each([
    ['1-19', '摩羯座'],
    ['1-20', '水瓶座'],
    ['12-22', '摩羯座'],
    ['12-21', '射手座'],
    ['3-21', '白羊座'],
    ['13-1', null],
    ['2-32', null],
    ['2002-03-07', null],
    [null, null],
  ])('zodiac of %j is %j', (b, sign) => {
    expect(zodiacOf(b)).toBe(sign);
  });
  it.each([
    [999, '999'],
    [1000, '1.0K'],
    [1234, '1.2K'],
    [1299, '1.2K'],
  ])('count %d → %s', (n, text) => {
    expect(kCount(n)).toBe(text);
  });
  it.each([
    [300, '5h'],
    [100, '1.7h'],
    [0, '0h'],
  ])('%d week minutes → %s', (m, text) => {
    expect(weekHours(m)).toBe(text);
  });
  it('scales to the window, at most 1, never below 0.2', () => {
    expect(viewScale(2000, 1200)).toBe(1);
    expect(viewScale(32 + 471, 2000)).toBe(0.5);
    expect(viewScale(100, 100)).toBe(0.2);
  });
});
