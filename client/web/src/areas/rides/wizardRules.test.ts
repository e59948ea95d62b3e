// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { teamCombinations } from '../orders';
import type { QuickOrderRequest } from './quick';
import {
  chooseRank,
  creationId,
  derive,
  initialWizard,
  initials,
  playAt,
  stepHours,
  voiceRoomError,
  wizardReducer,
  type DeriveInput,
  type WizardAction,
  type WizardState,
} from './wizardRules';

const LOL = {
  game: '英雄联盟',
  min: 30,
  max: 80,
  avg: 50,
  online_partners: 12,
  team_size: 5,
  tiers: { standard: 20, comfort: 28 },
};
const base: DeriveInput = {
  mode: 'group',
  game: '英雄联盟',
  hours: 2,
  price: LOL,
  tierKey: '',
  combination: null,
  selectedPrices: [],
};

describe('wizard rules', () => {
  it.each([
    [0, { toast: { message: '最少 1 小时起', type: 'warning' } }],
    [1, { hours: 1 }],
    [24, { hours: 24 }],
    [25, { toast: { message: '单笔最多 24 小时', type: 'warning' } }],
  ])('hours stepper to %i', (n, want) => expect(stepHours(n)).toEqual(want));

  it.each([
    [5, ['3+1', '2+2', '1+3']],
    [3, ['1+1']],
    [2, []],
    [22, []],
    [21.7, teamCombinations(21).map((c) => `${c.mates}+${c.partners}`)],
    [Number.NaN, []],
  ])('team size %s offers %j', (t, want) =>
    expect(teamCombinations(t).map((c) => `${c.mates}+${c.partners}`)).toEqual(want),
  );

  it.each([
    [
      '(2,2) of 5: 3 payers, shares of avg and the range',
      { combination: { mates: 2, partners: 2 } },
      { payers: 3, total: 33, range: { min: 20, max: 53 } },
    ],
    [
      'an offered choice that is gone falls back to the first',
      { combination: { mates: 9, partners: 9 } },
      { payers: 4, total: 25 },
    ],
    ['4 payers: a quarter each', { combination: { mates: 3, partners: 1 } }, { payers: 4, total: 25 }],
    ['tail: tier price × hours, the first tier when none chosen', { mode: 'tail' as const }, { payers: 1, total: 40 }],
    ['tail: the chosen tier', { mode: 'tail' as const, tierKey: 'comfort' }, { total: 56 }],
    ['direct: the selected prices × hours', { mode: 'direct' as const, selectedPrices: [40, 55] }, { total: 190 }],
    ['direct: none selected, avg × hours', { mode: 'direct' as const }, { total: 100 }],
    ['a price of another game is not in force', { game: 'CS2' }, { total: 0, range: null, combinations: [] }],
    ['no online partners: range not ready', { price: { ...LOL, online_partners: 0 } }, { range: null }],
  ])('derive: %s', (_l, over, want) => expect(derive({ ...base, ...over })).toMatchObject(want));

  it('4 payers put the group progress bar at 25 %', () => {
    const d = derive({ ...base, combination: { mates: 3, partners: 1 } });
    expect(Math.round(100 / d.payers)).toBe(25);
  });

  it.each([
    ['"今晚 20:00" at 19:40 is tomorrow', 1, new Date(2026, 11, 27, 19, 40), new Date(2026, 11, 28, 20, 0)],
    ['"今晚 20:00" at 19:20 is today', 1, new Date(2026, 11, 27, 19, 20), new Date(2026, 11, 27, 20, 0)],
    ['"现在开始" is in one hour', 0, new Date(2026, 11, 27, 10, 5), new Date(2026, 11, 27, 11, 5)],
    ['"明天 19:00"', 2, new Date(2026, 11, 31, 23, 0), new Date(2027, 0, 1, 19, 0)],
  ])('start time: %s', (_l, i, now, want) => expect(playAt(i, now)).toBe(want.toISOString()));

  it.each([
    [
      'rank entries win, lowest seq',
      [
        { game_mode: 'match' as const, seq: 0, name: '匹配' },
        { game_mode: 'rank' as const, seq: 3, name: '黄金' },
        { game_mode: 'rank' as const, seq: 1, name: '白银' },
      ],
      { game_mode: 'rank', rank: '白银' },
    ],
    [
      'only match entries',
      [
        { game_mode: 'match' as const, seq: 2, name: 'B' },
        { game_mode: 'match' as const, seq: 1, name: 'A' },
      ],
      { game_mode: 'match', rank: 'A' },
    ],
    ['none', [], null],
  ])('rank choice: %s', (_l, entries, want) => expect(chooseRank(entries)).toEqual(want));

  it.each([
    ['no link, no platform', '', '', null],
    ['a link without platform', '', 'https://kook.top/x', '语音房平台必须为 oopz、kook、yy 或 other'],
    ['a link of 501 code points', 'kook', `https://${'房'.repeat(493)}`, '语音房链接不能超过500字'],
    ['500 code points pass', 'kook', `https://${'房'.repeat(492)}`, null],
    ['another scheme', 'yy', 'ftp://x', '语音房链接必须以 http:// 或 https:// 开头'],
    ['plain http passes', 'other', ' http://x ', null],
  ])('voice room: %s', (_l, platform, url, want) => expect(voiceRoomError(platform, url)).toBe(want));

  it.each([
    ['阿杰', '阿杰'],
    ['小鹿酱', '鹿酱'],
    ['Kai小满', '小满'],
    ['kevin', 'ke'],
    ['', '?'],
  ])('initials of %j are %j', (name, want) => expect(initials(name)).toBe(want));

  it('creation ids are UUIDs when the platform has them', () => {
    const a = creationId('group');
    expect(a).toMatch(/^[0-9a-f-]{36}$/);
    expect(creationId('group')).not.toBe(a);
  });
});

describe('wizard state', () => {
  const run = (s: WizardState, ...actions: WizardAction[]) => actions.reduce(wizardReducer, s);
  const typed = run(initialWizard(), {
    type: 'edit',
    form: { game: '英雄联盟', hours: 3, remark: '辅助', gender: 'female', platform: 'kook', url: 'https://k/1' },
  });

  it('an input that changes forgets the creation identifiers; the same value keeps them and the state', () => {
    const trying = run(typed, { type: 'set', patch: { groupReq: 'g-1', rideReq: 'r-1' } });
    expect(wizardReducer(trying, { type: 'edit', form: { hours: 3, game: '英雄联盟' } })).toBe(trying);
    expect(run(trying, { type: 'edit', form: { hours: 4 } })).toMatchObject({
      groupReq: '',
      rideReq: '',
      form: { hours: 4 },
    });
  });

  it('starting over keeps the game and hours, clears the rest, and always gives a new form', () => {
    const done = run(typed, { type: 'set', patch: { step: 5, agreed: true, groupId: 9, seatAmount: 30, error: 'x' } });
    const again = wizardReducer(done, { type: 'again' });
    expect(again).toEqual({ ...initialWizard(), form: { ...typed.form, gender: '', platform: '', url: '' } });
    // Even with nothing to clear, the form is a new object, so the reset life cycle is sent it again.
    const plain = run(initialWizard(), { type: 'edit', form: { game: '英雄联盟' } });
    expect(wizardReducer(plain, { type: 'again' }).form).not.toBe(plain.form);
  });

  it.each([
    [3.4, 3],
    [0, 2],
    [30, 2],
    [Number.NaN, 2],
    [24, 24],
  ])('resuming a request of %f hours goes to step 3 with %i hours', (quantity_hours, hours) => {
    const r = {
      game: '王者荣耀',
      quantity_hours,
      remark: 'r',
      required_gender: 'male',
      voice_room_platform: 'nope',
      voice_room_url: 'u',
    } as QuickOrderRequest;
    const s = run(initialWizard(), { type: 'edit', form: { mode: 'tail' } }, { type: 'resumed', request: r });
    expect(s).toMatchObject({
      step: 3,
      resumed: r,
      form: { mode: 'direct', game: '王者荣耀', hours, remark: 'r', gender: 'male', platform: '', url: 'u' },
    });
  });
});
