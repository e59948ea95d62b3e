// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { announcementError } from './Announcements';
import { commissionAmount } from './CommissionDialog';
import { createBody, createFormError } from './CreateDialog';
import { updateBody } from './ManageDialog';
import { headerButton } from './MarketView';
import {
  type MySectStatus,
  announcementKind,
  categoryLabel,
  commissionLabel,
  gradeLabel,
  membershipLabel,
  parseSectTime,
  scheduleTime,
  sectId,
  sectImage,
  slashTime,
} from './model';
import { rankLine, ratingText } from './RankingView';
import { leaveLockMs } from './SectPage';

const ORIGIN = 'https://api.example.test';
const pad = (n: number) => String(n).padStart(2, '0');
/** The served form of a local moment. */
const served = (d: Date) =>
  `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
const NOW = new Date(2026, 5, 15, 10, 0, 0);
const at = (days: number, h: number, m: number, year = 2026) => served(new Date(year, 5, 15 + days, h, m, 0));

describe('image address', () => {
  it.each<[string, unknown, string | null]>([
    ['empty gives none', '', null],
    ['a missing value gives none', null, null],
    ['an upper-case web scheme is used as is', 'HTTP://x/a.png', 'HTTP://x/a.png'],
    ['https is used as is', 'https://cdn.x/a.png', 'https://cdn.x/a.png'],
    ['a data image is used as is', 'data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['a site path is loaded from the API origin', '/a.png', `${ORIGIN}/a.png`],
    ['a relative path gives none', 'uploads/a.png', null],
    ['another scheme gives none', 'javascript:alert(1)', null],
    ['a data URL of another type gives none', 'data:text/html,<b>x</b>', null],
    ['a file address gives none', 'file:///etc/passwd', null],
  ])('%s', (_rule, value, expected) => {
    expect(sectImage(value, ORIGIN)).toBe(expected);
  });
});

describe('schedule time and timestamps', () => {
  it.each<[string, string, string]>([
    ['later today shows only the clock', at(0, 18, 5), '18:05'],
    ['tomorrow starts with 明天', at(1, 9, 7), '明天 09:07'],
    ['yesterday shows month, day and time', at(-1, 23, 59), '06-14 23:59'],
    ['another day this year shows month and day', at(10, 8, 0), '06-25 08:00'],
    ['another year puts the year in front', at(0, 8, 0, 2027), '2027-06-15 08:00'],
    ['an invalid text is empty', 'not a time', ''],
    ['an empty text is empty', '', ''],
  ])('%s', (_rule, text, expected) => {
    expect(scheduleTime(text, NOW)).toBe(expected);
  });

  it('reads microseconds down to milliseconds in local time, and the announcement form', () => {
    const d = parseSectTime('2026-03-04 05:06:07.123456');
    expect(
      d && [
        d.getFullYear(),
        d.getMonth(),
        d.getDate(),
        d.getHours(),
        d.getMinutes(),
        d.getSeconds(),
        d.getMilliseconds(),
      ],
    ).toEqual([2026, 2, 4, 5, 6, 7, 123]);
    expect(slashTime('2026-03-04 05:06:07.999999')).toBe('2026/03/04 05:06:07');
    expect(parseSectTime('2026-13-45 99:00:00')).toBeNull();
  });

  it('locks leaving until can_leave_at, and not at all without one', () => {
    const now = new Date(2026, 5, 15, 10, 0, 0).getTime();
    expect(leaveLockMs(at(1, 10, 0), now)).toBe(86_400_000);
    expect(leaveLockMs(at(-1, 10, 0), now)).toBe(0);
    expect(leaveLockMs(null, now)).toBe(0);
  });
});

describe('labels', () => {
  it.each<[string, () => string, string]>([
    ['grade 3 is 三品', () => gradeLabel(3), '三品'],
    ['an unknown grade is 一品', () => gradeLabel(9), '一品'],
    ['a fractional grade is 一品', () => gradeLabel(2.5), '一品'],
    ['approved membership is 在宗', () => membershipLabel('approved'), '在宗'],
    ['kicked membership is 被移出', () => membershipLabel('kicked'), '被移出'],
    ['an unknown membership shows as itself', () => membershipLabel('frozen'), 'frozen'],
    ['a reversed commission is 已回滚', () => commissionLabel('reversed'), '已回滚'],
    ['an unknown announcement kind is 普通公告', () => announcementKind('festival').label, '普通公告'],
    ['a penalty announcement is 处罚通知', () => announcementKind('penalty').label, '处罚通知'],
    ['a reversed entry reads with a minus', () => commissionAmount({ commission: 8, status: 'reversed' }), '-8 金币'],
    ['a settled entry reads with a plus', () => commissionAmount({ commission: 6, status: 'settled' }), '+6 金币'],
    ['a rating rounds to two decimals', () => ratingText(4.756), '评分 4.76'],
    ['no rating is a dash', () => ratingText(0), '评分 —'],
  ])('%s', (_rule, f, expected) => {
    expect(f()).toBe(expected);
  });

  it.each<[string, { category?: string; tags?: string[] }, string]>([
    ['the category name', { category: 'pc', tags: ['fun'] }, '端游'],
    ['an unknown category shows its key', { category: 'vr' }, 'vr'],
    ['without a category the first tag name', { tags: ['fun', 'pro'] }, '娱乐'],
    ['an unknown first tag shows its key', { tags: ['zzz'] }, 'zzz'],
    ['neither gives nothing', { tags: [] }, ''],
  ])('category label: %s', (_rule, card, expected) => {
    expect(
      categoryLabel(card, { categories: [{ key: 'pc', name: '端游' }], tags: [{ key: 'fun', name: '娱乐' }] }),
    ).toBe(expected);
  });

  it.each<[string, number | null, { sect_id?: number; rank?: number } | null, string]>([
    ['no sect', null, null, '加入宗门后可查看本宗排名'],
    ['ranked', 7, { sect_id: 7, rank: 3 }, '我宗排名：第 3 名'],
    ['not ranked', 7, null, '我宗暂未上榜'],
  ])('rank line: %s', (_rule, mine, rank, expected) => {
    expect(rankLine(mine, rank)).toBe(expected);
  });
});

describe('ids and limits', () => {
  it.each<[unknown, number | null]>([
    [7, 7],
    ['12', 12],
    [0, null],
    [-3, null],
    [1.5, null],
    ['7/../x', null],
    ['', null],
    [Number.NaN, null],
  ])('sect id %s → %s', (value, expected) => {
    expect(sectId(value)).toBe(expected);
  });

  it.each<[string, string, string, string, string | null]>([
    ['12 emoji are accepted (code points)', '🐉'.repeat(12), '', '', null],
    ['13 emoji are refused', '🐉'.repeat(13), '', '', '宗门名称需 2~12 字'],
    ['one character is refused', '宗', '', '', '宗门名称需 2~12 字'],
    ['a name padded with blanks counts trimmed', '  青云  ', '', '', null],
    ['a slogan of 21 is refused', '青云', 'a'.repeat(21), '', '口号最多 20 字'],
    ['a declaration of 101 is refused', '青云', '', '宣'.repeat(101), '宗门宣言最多 100 字'],
  ])('create form: %s', (_rule, name, slogan, description, expected) => {
    expect(createFormError({ name, slogan, description })).toBe(expected);
  });

  it('sends only the filled-in fields of a new sect, trimmed', () => {
    expect(
      createBody({
        name: ' 青云 ',
        slogan: '  ',
        description: ' 宣言 ',
        badge: '',
        cover: 'data:image/jpeg;base64,AA',
        category: '',
        tags: [],
        games: ['CS2'],
      }),
    ).toEqual({
      name: '青云',
      description: '宣言',
      cover_base64: 'data:image/jpeg;base64,AA',
      game_keys: ['CS2'],
    });
  });

  it.each<[string, string, string, string | null]>([
    ['an empty title', ' ', '内容', '请填写公告标题'],
    ['a title of 21', '标'.repeat(21), '内容', '公告标题不超过 20 个字'],
    ['a title of 20 emoji', '📣'.repeat(20), '内容', null],
    ['empty content', '标题', '', '请填写公告内容'],
    ['content of 501', '标题', 'x'.repeat(501), '公告内容不超过 500 个字'],
  ])('announcement: %s', (_rule, title, content, expected) => {
    expect(announcementError(title, content)).toBe(expected);
  });

  it.each<[string, Parameters<typeof updateBody>[0], Record<string, unknown>]>([
    [
      'an untouched cover and banners send neither',
      { category: '', tags: [], games: [], cover: null, banners: null },
      { category: '', tags: [], game_keys: [] },
    ],
    [
      'cleared banners send an empty list',
      { category: 'pc', tags: ['fun'], games: [], cover: null, banners: [] },
      { category: 'pc', tags: ['fun'], game_keys: [], banner_base64s: [] },
    ],
    [
      'a new cover and two new banners',
      { category: '', tags: [], games: ['CS2'], cover: 'data:c', banners: ['data:a', 'data:b'] },
      { category: '', tags: [], game_keys: ['CS2'], cover_base64: 'data:c', banner_base64s: ['data:a', 'data:b'] },
    ],
  ])('save body: %s', (_rule, edits, expected) => {
    expect(updateBody(edits)).toEqual(expected);
  });
});

describe('market header button', () => {
  const ready = (data: MySectStatus) => ({ state: 'ready' as const, data });
  it.each<[string, Parameters<typeof headerButton>[0], Partial<ReturnType<typeof headerButton>>]>([
    [
      'a failed status offers a retry',
      { state: 'failed', error: '加载宗门状态失败 (500)' },
      { kind: 'retry', message: '加载宗门状态失败 (500)' },
    ],
    [
      'an unknown status blocks with the loading text',
      { state: 'loading' },
      { kind: 'create', enabled: false, message: '宗门状态加载中，请稍后重试' },
    ],
    [
      'in a sect with two applications',
      ready({ sect: { id: 1, name: '青云宗' }, pending_applications: [{ partner_id: 5 }, { partner_id: 6 }] }),
      { kind: 'enter', label: '进入宗门', badge: '待审核 2', sectId: 1 },
    ],
    [
      'in a sect without applications',
      ready({ sect: { id: 1 }, pending_applications: [] }),
      { kind: 'enter', badge: undefined },
    ],
    [
      'a pending application',
      ready({ membership: { status: 'pending' }, my_application: { sect_name: '天音阁', created_at: at(0, 9, 30) } }),
      { kind: 'pending', label: '审核中', message: '已申请「天音阁」，等待宗主审核（09:30 提交）' },
    ],
    [
      'a pending application without a name or time',
      ready({ membership: { status: 'pending' }, my_application: {} }),
      { message: '已申请「宗门」，等待宗主审核' },
    ],
    ['free to create', ready({ can_create: true }), { kind: 'create', enabled: true }],
    [
      'cooling down',
      ready({ can_create: false, create_blocked_reason: '冷却中', cooldown_until: at(1, 8, 0) }),
      { enabled: false, title: '冷却中（明天 08:00 后恢复资格）' },
    ],
    ['blocked without a reason', ready({ can_create: false }), { enabled: false, title: '暂不可创建宗门' }],
  ])('%s', (_rule, status, expected) => {
    expect(headerButton(status, NOW)).toMatchObject(expected);
  });
});
