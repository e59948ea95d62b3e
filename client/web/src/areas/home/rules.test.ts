// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  announcementDate,
  cardPicture,
  cardState,
  guaranteeAmount,
  newcomerAmount,
  newcomerLine,
  type NewcomerOffer,
} from './rules';

const ORIGIN = 'https://api.test';

describe('card picture', () => {
  it.each([
    ['avatar first', { avatar_url: '/a.png', banner_url: '/b.png', photos: ['/c.png'] }, 'https://api.test/a.png'],
    ['banner without avatar', { avatar_url: '', banner_url: '/b.png', photos: ['/c.png'] }, 'https://api.test/b.png'],
    [
      'first usable photo without avatar and banner',
      { avatar_url: null, banner_url: null, photos: ['', '/c.png', '/d.png'] },
      'https://api.test/c.png',
    ],
    ['absolute addresses kept', { avatar_url: 'http://cdn.test/x.jpg' }, 'http://cdn.test/x.jpg'],
    ['protocol-relative read as https', { banner_url: '//cdn.test/y.jpg' }, 'https://cdn.test/y.jpg'],
    ['nothing usable', { avatar_url: '  ', photos: [] }, null],
    ['photos not a list', { photos: 'x' as unknown as string[] }, null],
  ])('%s', (_, p, want) => {
    expect(cardPicture(p, ORIGIN)).toBe(want);
  });
});

describe('announcement date', () => {
  it.each([
    ['2024-09-28 10:00:00', '09-28'],
    ['2024-01-05T23:59:59Z', '01-05'],
    ['2024', ''],
    [null, ''],
  ])('%s → %s', (v, want) => {
    expect(announcementDate(v)).toBe(want);
  });
});

describe('newcomer cards', () => {
  const lol: NewcomerOffer = {
    game: '英雄联盟',
    mode: 'hourly',
    tiers: [
      { key: 'a', name: '白银', price_stones: 30 },
      { key: 'b', name: '黄金', price_stones: 50 },
    ],
  };
  const yj: NewcomerOffer = {
    game: '永劫无间',
    mode: 'guarantee',
    label: '三排保底',
    price_stones: 88,
    unit: '保底 30万',
  };

  it.each([
    ['available, nothing ordered', { available: true }, null, ['open', 'open']],
    ['used on one game', { available: false, game: '永劫无间', order_id: 7 }, null, ['used', 'picked']],
    ['just ordered before the reload', { available: true }, '英雄联盟', ['picked', 'used']],
  ] as const)('%s', (_, state, just, want) => {
    expect([lol, yj].map((o) => cardState(o, state, just))).toEqual(want);
  });

  it('amount and line follow the mode and the chosen tier', () => {
    expect([newcomerAmount(lol, 'b'), newcomerLine(lol, 'b')]).toEqual([50, '黄金 · 1 小时']);
    expect([newcomerAmount(lol, 'zz'), newcomerAmount(yj, null), newcomerLine(yj, null)]).toEqual([0, 88, '三排保底']);
    expect([guaranteeAmount('保底 30万'), guaranteeAmount('30万'), guaranteeAmount(undefined)]).toEqual([
      '30万',
      '30万',
      '',
    ]);
  });
});
