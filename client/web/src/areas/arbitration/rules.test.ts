// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { BADGE, caseBadge, caseDate, normalizeArbEvidence, normalizeVisitorDetail, votePercent } from './api';
import { checkFiling, detailOfHash, missingDays, statementLimit, viewOfHash } from './rules';

describe('votePercent', () => {
  it.each([
    [60, 40, 60, 40],
    [1, 2, 33, 67],
    [101, 50, 66.9, 33.1],
    [0, 0, 0, 0],
    [2, 1, 67, 33],
    [50, 49, 51, 49],
    [50, 50, 50, 50],
    [199, 1, 99.5, 0.5],
    [1, 199, 0.5, 99.5],
    [1, 2000, 0, 100],
  ])('%i / %i → %d / %d', (a, b, pa, pb) => {
    expect(votePercent(a, b)).toEqual({ applicant: pa, respondent: pb });
  });
});

describe('case badges', () => {
  it.each([
    [{ status: 'archive', verdict: 'applicant', myRole: 'respondent' }, '败诉'],
    [{ status: 'archive', verdict: 'applicant', myRole: 'applicant' }, '胜诉'],
    [{ status: 'archive', verdict: 'applicant' }, '已结案'],
    [{ status: 'evidence', myResult: 'win' }, '胜诉'],
    [{ status: 'jury_vote' }, '二审'],
    [{ status: 'review' }, '一审'],
  ])('%j → %s', (item, label) => {
    expect(BADGE[caseBadge(item)].label).toBe(label);
  });
});

describe('normalisers', () => {
  it('an item with only game_audio_id becomes a recording named by it, owned by the applicant', () => {
    expect(normalizeArbEvidence({ id: 3, game_audio_id: 'ga-77' })).toEqual({
      id: 3,
      name: 'ga-77',
      duration: 0,
      audioId: 'ga-77',
      imageUrl: '',
      ownerRole: '',
      transcript: [],
    });
  });
  it('reads snake_case pictures, roles and a transcript text', () => {
    const e = normalizeArbEvidence({ id: 4, image_url: '/e/4.png', owner_role: 'respondent', transcript_text: '你好' });
    expect([e.imageUrl, e.ownerRole, e.transcript]).toEqual([
      '/e/4.png',
      'respondent',
      [{ time: 0, speaker: '', text: '你好' }],
    ]);
  });
  it('a visitor detail can neither vote nor see the judge panel, whatever the server says', () => {
    const d = normalizeVisitorDetail({ caseId: 42, canVote: true, applicant_demand: '退款', messages: null });
    expect([d.currentUserRole, d.canVote, d.canOpenVote, d.canRenderJudge, d.applicantDemand, d.messages]).toEqual([
      'visitor',
      false,
      false,
      false,
      '退款',
      [],
    ]);
  });
  it('caseDate pads hours and minutes only; an invalid time is empty', () => {
    expect(caseDate('2026-01-05T09:07:00+08:00')).toBe('2026/1/5 09:07');
    expect(caseDate('nonsense')).toBe('');
  });
});

describe('hash → view', () => {
  it.each([
    ['#/arbitration', 'mine'],
    ['#/arbitration?view=history', 'mine'],
    ['#/arbitration?view=favorite', 'favorite'],
    ['#/arbitration?view=public-open', 'all'],
    ['#/arbitration/detail/42?public=1', 'all'],
    ['#/arbitration?view=bogus', 'mine'],
  ])('%s → %s', (hash, view) => expect(viewOfHash(hash)).toBe(view));

  it.each([
    ['#/arbitration/detail/42', { caseId: 42, isPublic: false }],
    ['#/arbitration/detail/42?public=1', { caseId: 42, isPublic: true }],
    ['#/arbitration/detail/4x2', null],
    ['#/arbitration/detail/42%2F..', null],
    ['#/arbitration/detail/-1', null],
    ['#/arbitration/detail/0', null],
  ])('detail %s → %j', (hash, route) => expect(detailOfHash(hash)).toEqual(route));
});

describe('filing checks', () => {
  const s = (n: number) => '字'.repeat(n);
  it.each([
    ['订单全免', 14, false],
    ['订单全免', 15, true],
    ['其他纠纷', 190, true],
    ['其他纠纷', 191, false],
  ])('%s with %i characters passes: %s', (type, n, ok) => {
    expect('demand' in checkFiling(type, s(n))).toBe(ok);
  });
  it('the stored demand carries the 10-character prefix and the trimmed statement', () => {
    expect(statementLimit('其他纠纷')).toBe(190);
    expect(checkFiling('其他纠纷', `  ${s(15)}  `)).toEqual({ demand: `争议类型：其他纠纷。${s(15)}` });
    expect(checkFiling('其他纠纷', s(14))).toEqual({ error: '诉求说明至少 15 字', short: true });
  });
  it('a user registered 3 days ago misses 4 days; never below 0', () => {
    expect([missingDays(3), missingDays(9)]).toEqual([4, 0]);
  });
});
