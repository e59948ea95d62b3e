// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { dispositionName, isSafeFileName } from '../../../shared/evidence';
import { durationText, retention } from './rules';

describe('safe file names', () => {
  it.each([
    ['order-7.zip', true],
    ['录音 7.zip', true],
    ['CON.zip', false],
    ['con', false],
    ['Lpt9.tar.gz', false],
    ['COM10.zip', true],
    ['a.', false],
    ['a ', false],
    ['.', false],
    ['..', false],
    ['', false],
    ['a/b.zip', false],
    ['a\\b.zip', false],
    ['c:x.zip', false],
    ['a\u0001.zip', false],
  ])('%j → %s', (name, ok) => expect(isSafeFileName(name)).toBe(ok));

  const fb = 'order-7-recordings.zip';
  it.each([
    ['attachment; filename*=UTF-8\'\'%E5%BD%95%E9%9F%B3.zip; filename="x.zip"', '录音.zip'],
    ['attachment; filename="order 7.zip"', 'order 7.zip'],
    ['attachment; filename=CON.zip', fb],
    ['attachment; filename="a."', fb],
    ['attachment; filename*=UTF-8\'\'CON.zip; filename="ok.zip"', 'ok.zip'],
    ["attachment; filename*=UTF-8''%E0%A4%A", fb],
    ['attachment; filename="../../etc/passwd"', fb],
  ])('%s → %s', (header, name) => expect(dispositionName(header, fb)).toBe(name));
  it('no header → the fallback', () => expect(dispositionName(null, fb)).toBe(fb));
});

describe('retention chip', () => {
  const today = new Date(2026, 2, 10, 15, 0, 0);
  const day = (d: number) => `2026-03-${String(10 + d).padStart(2, '0')} 08:00:00`;
  it.each([
    ['frozen wins', day(5), true, 'frozen', '售后保全中', 'rec-left soon'],
    ['no date', null, false, 'pending', '进行中', 'rec-left pending'],
    ['unparsable', 'soon', false, 'unknown', '到期时间未知', 'rec-left pending'],
    ['yesterday', day(-1), false, 'expired', '已到期（仍可试听）', 'rec-left pending'],
    ['today (earlier hour)', day(0), false, 'today', '今天到期', 'rec-left today'],
    ['tomorrow', day(1), false, 'tomorrow', '明天到期', 'rec-left today'],
    ['2 days', day(2), false, 'soon', '留存2天', 'rec-left soon'],
    ['3 days', day(3), false, 'normal', '留存3天', 'rec-left norm'],
  ])('%s', (_l, until, frozen, tier, label, cls) => {
    expect(retention(until, frozen, today)).toMatchObject({ tier, label, className: cls });
  });
  it('durations read minutes and seconds of whole seconds, minutes past 59', () => {
    expect(durationText(3_725_999)).toBe('62:05');
    expect(durationText(0)).toBe('00:00');
  });
});
