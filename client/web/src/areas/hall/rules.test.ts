import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createAppStore } from '../../shared/store';
import {
  bareNickname,
  expectedPrice,
  partnerNickname,
  sampleExt,
  sampleRefusal,
  uploadHint,
} from './application/rules';
import { CHIME_KEY, chimeFor, disarmChime, setChimeAudioFactory, setChimeEnabled } from './chime';
import {
  buildDraft,
  changedPriceUpdates,
  clampedScores,
  currentPriceText,
  emptyDraft,
  examinerDisplayId,
  examinerFormError,
  maskPhone,
  passTag,
  scoreInput,
  scoreTotal,
  validateDraft,
  type PriceDraft,
} from './examiner/rules';
import { createPartnerHandler } from './partnerSocket';
import { playText, ratioText } from './HallCard';

describe('scores', () => {
  it.each([
    [{ rank_truth: '35', skill_level: '30', appearance_voice: '25', service_attitude: '20' }, 100, '达到 60 分通过线'],
    [{ rank_truth: '10', skill_level: '10', appearance_voice: '10', service_attitude: '10' }, 40, '未达到 60 分通过线'],
    [{ rank_truth: '-5', skill_level: 'x', appearance_voice: '', service_attitude: null }, 0, '未达到 60 分通过线'],
  ])('%j totals %i', (s, total, tag) => {
    expect(scoreTotal(s)).toBe(total);
    expect(passTag(total)).toBe(tag);
  });
  it('entry keeps digits, cuts to the maximum and refuses unsafe integers', () => {
    expect([scoreInput('35', 30), scoreInput('2a5', 30), scoreInput('', 20), scoreInput('9'.repeat(20), 30)]).toEqual([
      '30',
      '25',
      '',
      null,
    ]);
    expect(clampedScores({ rank_truth: 35, skill_level: 30, appearance_voice: 25, service_attitude: 20 })).toEqual({
      rank_truth: 30,
      skill_level: 30,
      appearance_voice: 20,
      service_attitude: 20,
    });
  });
});

describe('price drafts', () => {
  const d = (p: Partial<PriceDraft>): PriceDraft => ({ ...emptyDraft(), ...p });
  it.each<[Partial<PriceDraft>, string | null]>([
    [{ unit: true, price: '0' }, '单价必须 ≥ 1 灵石'],
    [{ unit: true, price: '1.5' }, '单价必须 ≥ 1 灵石'],
    [{ unit: true, price: '10', price_unit: '天' }, "计价单位必须是'局'或'小时'"],
    [{ unit: true, price: '10', price_unit: '小时' }, null],
    [{ guarantee: true }, '保底档位至少 1 档'],
    [
      { guarantee: true, tiers: Array.from({ length: 9 }, (_, i) => ({ price: '5', wan: String(i + 1) })) },
      '保底档位最多 8 档',
    ],
    [{ guarantee: true, tiers: [{ price: '', wan: '5' }] }, '保底档位价格必须 ≥ 1 灵石'],
    [{ guarantee: true, tiers: [{ price: '5', wan: '1001' }] }, '保底万数必须是 1 至 1000 的整数'],
    [
      {
        guarantee: true,
        tiers: [
          { price: '5', wan: '5' },
          { price: '6', wan: '5' },
        ],
      },
      '保底档位存在重复的万数',
    ],
    [{ guarantee: false, tiers: [{ price: 'x', wan: 'y' }] }, null],
  ])('%j → %s', (p, msg) => expect(validateDraft(d(p))).toBe(msg));

  const pricing = {
    games: ['英雄联盟', 'CS2', '无畏契约'],
    price: 30,
    price_unit: '小时',
    game_prices: {
      英雄联盟: {
        unit: { price: 40, price_unit: '局' },
        guarantee: {
          tiers: [
            { price_stones: 200, wan: 10 },
            { price_stones: 100, wan: 5 },
          ],
        },
      },
      CS2: { unit: { price: 20, price_unit: '小时' } },
    },
  };
  it('builds drafts from valid tiers sorted, and leaves unchanged or empty games out', () => {
    const lol = buildDraft(pricing.game_prices.英雄联盟);
    expect(
      buildDraft({
        guarantee: {
          tiers: [
            ...pricing.game_prices.英雄联盟.guarantee.tiers,
            { price_stones: 999, wan: 5 },
            { price_stones: 0, wan: 3 },
          ],
        },
      }).tiers,
    ).toEqual(lol.tiers);
    expect(lol).toEqual({
      unit: true,
      price: '40',
      price_unit: '局',
      guarantee: true,
      tiers: [
        { price: '100', wan: '5' },
        { price: '200', wan: '10' },
      ],
    });
    const drafts = { 英雄联盟: lol, CS2: d({ unit: true, price: '25', price_unit: '小时' }), 无畏契约: emptyDraft() };
    expect(changedPriceUpdates(drafts, pricing)).toEqual({ CS2: { unit: { price: 25, price_unit: '小时' } } });
    expect(changedPriceUpdates({ 英雄联盟: lol }, pricing)).toEqual({});
  });
  it('current-price texts', () => {
    expect(currentPriceText(pricing, '英雄联盟')).toBe('40 灵石/局 · 100 灵石保 5 万、200 灵石保 10 万');
    expect(currentPriceText(pricing, '无畏契约')).toBe('待定价（未单独配置，下单回退资料默认价 30 灵石/小时）');
    expect(currentPriceText({}, 'CS2')).toBe('待定价');
  });
});

describe('examiner card', () => {
  it.each([
    ['13812345678', '138****5678', 'VQ-EX-345678'],
    ['12345', '--', '--'],
    ['23812345678', '--', 'VQ-EX-345678'],
  ])('%s', (phone, masked, id) => expect([maskPhone(phone), examinerDisplayId(phone)]).toEqual([masked, id]));
  it.each([
    ['', '13800000001', '', '昵称不能为空且不能超过50字'],
    ['x'.repeat(51), '13800000001', '', '昵称不能为空且不能超过50字'],
    ['阿岚', '1380000000', '', '请输入有效手机号'],
    ['阿岚', '23800000001', '', '请输入有效手机号'],
    ['阿岚', '13800000001', 'x'.repeat(2001), '个人简介不能超过2000字'],
    ['阿岚', '13800000001', 'x'.repeat(2000), null],
  ])('examiner form %#', (n, p, b, msg) => expect(examinerFormError(n, p, b)).toBe(msg));
});

describe('application rules', () => {
  it.each([
    ['VQ-vq-Vq- abc', 'VQ-abc'],
    ['vq-', ''],
    ['一二三四五六七八九十甲乙丙', 'VQ-一二三四五六七八九十甲乙'],
  ])('nickname %s → %s', (typed, stored) => expect(partnerNickname(typed)).toBe(stored));
  it('bare name shows without the prefix', () => expect(bareNickname('VQ-小七')).toBe('小七'));
  it.each([
    ['0', undefined],
    ['abc', undefined],
    ['', undefined],
    ['12000', 9999],
    ['88', 88],
  ])('expected price %s → %s', (t, v) => expect(expectedPrice(t)).toBe(v));
  it('voice samples: one per game, six in all, 5 MiB', () => {
    const six = Object.fromEntries(['a', 'b', 'c', 'd', 'e', 'f'].map((g) => [g, [`/s/${g}.mp3`]]));
    expect(sampleRefusal(six, 'g', 10)).toBe('试音最多 6 条');
    expect(sampleRefusal({ a: ['/x.mp3'] }, 'a', 10)).toBe('每个游戏最多 1 条试音');
    expect(sampleRefusal({}, 'a', 6 * 1024 * 1024)).toBe('音频文件不能超过 5MB');
    expect(sampleRefusal({}, null, 10)).toBe('请先选择游戏');
    expect(sampleRefusal({}, 'a', 5 * 1024 * 1024)).toBeNull();
    expect(uploadHint({ a: ['/x.mp3'] }, 'a')).toBe('该游戏已有试音，请先删除再上传');
    expect([
      sampleExt('v.WAV', ''),
      sampleExt('v', 'audio/x-wav'),
      sampleExt('v.flac', 'audio/mp4'),
      sampleExt('v', 'audio/flac'),
    ]).toEqual(['wav', 'wav', 'm4a', 'mp3']);
  });
});

describe('chime and partner socket', () => {
  let plays = 0;
  beforeEach(() => {
    plays = 0;
    localStorage.clear();
    setChimeAudioFactory(() => ({ volume: 1, play: () => void plays++, pause: () => {}, addEventListener: () => {} }));
  });
  afterEach(disarmChime);

  it('remembers ids: request 7 and order 7 are two chimes, a repeat none, "off" none', () => {
    expect([chimeFor(-7), chimeFor(7), chimeFor(7)]).toEqual([true, true, false]);
    setChimeEnabled(false);
    expect([localStorage.getItem(CHIME_KEY), chimeFor(8), plays]).toEqual(['off', false, 2]);
  });
  it('forgets the oldest id after 64', () => {
    for (let i = 1; i <= 65; i++) chimeFor(i);
    expect([chimeFor(1), chimeFor(65)]).toEqual([true, false]);
  });

  it('routes messages by type, behind the trial and channel flags', () => {
    const store = createAppStore();
    const notes: string[] = [];
    let t = 0;
    const chimes: number[] = [];
    const handle = createPartnerHandler({
      store,
      chime: (id) => chimes.push(id),
      notify: (a, b) => notes.push(`${a}|${b}`),
      now: () => t,
    });
    handle({ type: 'new_order', data: { id: 5, status: 'pending' } });
    handle({ type: 'hall_new_order', data: { kind: 'quick', request_id: 3 } });
    handle({ type: 'service_timer_warning', data: { id: 5, status: 'in_progress' } });
    handle('not json');
    expect([chimes, notes, store.getState().workbench.orders['5']?.status]).toEqual([
      [5, -3],
      ['服务即将到时|订单 #5 剩余约 10 分钟，请双方确认。'],
      'in_progress',
    ]);

    handle({ type: 'trial_request', data: { id: 9, status: 'pending' } });
    handle({ type: 'channel_invite', channel_id: 4, channel_name: '开黑' });
    expect([store.getState().workbench.trialRequest, store.getState().channel.pendingInvite]).toEqual([null, null]);

    store.getState().actions.features.setFeatureFlags({ ...store.getState().features, trial: true, channel: true });
    handle({ type: 'trial_request', data: { id: 9, status: 'pending' } });
    expect(store.getState().workbench.trialRequest?.id).toBe(9);
    handle({ type: 'trial_closed', data: { id: 9, status: 'expired' } });
    expect(store.getState().workbench.trialRequest).toBeNull();

    const a = store.getState().actions.channel;
    handle({ type: 'channel_invite', channel_id: 4, channel_name: '开黑', inviter_name: '小七' });
    expect(store.getState().channel.pendingInvite).toEqual({
      channel_id: 4,
      channel_name: '开黑',
      inviter_name: '小七',
    });
    a.clearPendingInvite();
    t = 59_999;
    handle({ type: 'channel_invite', data: { channel_id: 4 } });
    expect(store.getState().channel.pendingInvite).toBeNull();
    t = 60_000;
    handle({ type: 'channel_invite', data: { channel_id: 4 } });
    expect(store.getState().channel.pendingInvite).toEqual({ channel_id: 4, channel_name: '', inviter_name: '' });
  });
});

describe('group share ratio', () => {
  it.each([
    [3334, '33.3%'],
    [5000, '50%'],
    ['2500', '25%'],
  ])('%s bp → %s', (bp, text) => expect(ratioText(bp)).toBe(text));
});

describe('history card play text', () => {
  it.each([
    [{ price_type: 'guarantee', quantity: 500, result_goods_wan: 620 }, '保底单 · 保 500 万'],
    [{ price_type: 'guarantee', quantity: 500 }, '保底单 · 保 500 万'],
    [{ price_type: 'match', quantity: 3 }, '×3局'],
    [{ price_type: 'duration', quantity: 2 }, '×2小时'],
  ])('%j → %s', (o, text) => expect(playText(o as Parameters<typeof playText>[0])).toBe(text));
});
