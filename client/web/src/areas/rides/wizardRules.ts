// The order wizard's pure rules: modes and their texts, derived prices and shares, the start
// time of a ride, the rank choice, the voice-room check, the creation identifiers and the
// wizard's state with its reducer.

import type { PlatformPrice } from '../market';
import { makeRequestId } from '../market';
import { teamCombinations, type TeamCombination } from '../orders';
import type { QuickOrderCandidate, QuickOrderRequest } from './quick';
import { tierOptions, type RankEntry, type TierOption } from './rides';

export type WizardMode = 'direct' | 'group' | 'tail';
export const STEPS = ['选择服务', '确认需求', '等待接单', '确认支付', '下单完成'] as const;

export const MODES: ReadonlyArray<{
  key: WizardMode;
  name: string;
  badge: string;
  description: string;
  points: readonly string[];
}> = Object.freeze([
  {
    key: 'direct',
    name: '直接下单',
    badge: '最快',
    description: '发布需求后由系统派单，陪玩抢单接单。',
    points: ['不指定陪玩，在线全员可接', '先接单者优先，也可事后挑人', '选定人选后才付款'],
  },
  {
    key: 'group',
    name: '拼单',
    badge: '多人分摊 · 省钱',
    description: '按游戏满编人数拼单，费用全员均摊。',
    points: ['拼友数 + 陪玩数 = 满编人数 - 1（必须配满）', '费用由拼单全员均摊', '未成团全额退 · 陪玩可拒单'],
  },
  {
    key: 'tail',
    name: '顺风单',
    badge: '挂单抢档',
    description: '按系统档位挂单，谁接谁服务；档位越高越舒适。',
    points: ['档位与价格由系统按该游戏均价给出', '档位越高越舒适，陪玩同时承接的单更少', '不指定陪玩，首位接单者锁定'],
  },
]);
/** The hours stepper: a new count within 1-24, else the warning toast that refuses it. */
export function stepHours(n: number): { hours: number } | { toast: { message: string; type: 'warning' } } {
  if (n < 1) return { toast: { message: '最少 1 小时起', type: 'warning' } };
  if (n > 24) return { toast: { message: '单笔最多 24 小时', type: 'warning' } };
  return { hours: n };
}

export const modeName = (m: WizardMode) => MODES.find((x) => x.key === m)!.name;

export const MODE_TEXT: Readonly<
  Record<
    WizardMode,
    {
      hint: string;
      dispatch: string;
      tip: string;
      steps: readonly string[];
      agreement: string;
      payNote: [string, string];
    }
  >
> = Object.freeze({
  direct: {
    hint: '发布需求不扣款，选定陪玩后才付款',
    dispatch: '系统派单（不指定陪玩，在线全员可接）',
    tip: '发布不扣款 · 选定人选后才扣款，平台托管',
    steps: ['发布需求，在线陪玩抢单', '选定人选后才付款', '实际价格以接单人为准'],
    agreement: '我已阅读并同意《陪玩服务协议》《退款规则》，发布需求不扣款，选定陪玩并付款后生效。',
    payNote: [
      '发布需求不需要付款。',
      '等陪玩接单、你选定人选之后，才会按 TA 的实际价格付款；服务开始前可随时申请退款。',
    ],
  },
  group: {
    hint: '发起时支付你的一份份额',
    dispatch: '满员成团后派单给陪玩（陪玩可拒单）',
    tip: '发起时付你的一份 · 成团前可退，平台托管',
    steps: ['按满编人数拼单，费用均摊', '选定人选后才付款', '拼友未凑齐自动退款'],
    agreement: '我已阅读并同意《拼单玩法规则》《退款规则》，拼友未凑齐将自动全额退款。',
    payNote: [
      '发起拼单时会先支付你的一份份额',
      '（总价由全员均摊），拼友加入时各自支付自己的份额； 窗口内未凑齐则已付金额自动全额原路退回，无违约金。',
    ],
  },
  tail: {
    hint: '发布即锁定托管所选档位费用',
    dispatch: '挂上需求墙，首位接单的陪玩锁定服务',
    tip: '发布即托管档位费用 · 无人接单全额退',
    steps: ['系统按该游戏均价给出档位', '第一个接单的陪玩锁定服务', '无人接单自动退款'],
    agreement: '我已阅读并同意《顺风单玩法规则》《退款规则》，无人接单将自动全额退款。',
    payNote: [
      '发布即锁定托管所选档位价 × 时长的费用',
      '，无人接单或到点未成局将自动全额原路退回；服务开始前可随时取消退款。',
    ],
  },
});

export const START_TIMES = ['现在开始', '今晚 20:00', '明天 19:00'] as const;

/** The ride's start time for a chip at `now`, as an ISO time. */
export function playAt(index: number, now: Date = new Date()): string {
  if (index === 0) return new Date(now.getTime() + 3_600_000).toISOString();
  const d = new Date(now);
  if (index === 1) {
    d.setHours(20, 0, 0, 0);
    if (d.getTime() - now.getTime() < 30 * 60_000) d.setDate(d.getDate() + 1);
    return d.toISOString();
  }
  d.setDate(d.getDate() + 1);
  d.setHours(19, 0, 0, 0);
  return d.toISOString();
}

export const DEFAULT_COMBINATION: TeamCombination = { mates: 1, partners: 1 };

export interface Derived {
  price: PlatformPrice | null;
  tiers: TierOption[];
  tier: TierOption | null;
  teamSize: number;
  combinations: TeamCombination[];
  combination: TeamCombination;
  payers: number;
  range: { min: number; max: number } | null;
  total: number;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
export function share(price: unknown, hours: number, payers: number): number {
  if (!finite(price) || !finite(hours) || !finite(payers) || payers <= 0) return 0;
  return Math.round((price * hours) / payers);
}

export interface DeriveInput {
  mode: WizardMode;
  game: string;
  hours: number;
  price: PlatformPrice | null;
  tierKey: string;
  combination: TeamCombination | null;
  selectedPrices: number[];
}
export function derive(i: DeriveInput): Derived {
  const price = i.price && i.price.game === i.game.trim() ? i.price : null;
  const tiers = tierOptions(price);
  const tier = tiers.find((t) => t.key === i.tierKey) ?? tiers[0] ?? null;
  const ts = price?.team_size;
  const teamSize = finite(ts) && ts >= 2 ? Math.round(ts) : 0;
  const combinations = teamCombinations(teamSize);
  const combination =
    (i.combination &&
      combinations.find((c) => c.mates === i.combination!.mates && c.partners === i.combination!.partners)) ||
    combinations[0] ||
    DEFAULT_COMBINATION;
  const payers = i.mode === 'group' ? 1 + combination.mates : 1;
  const range =
    !price || !((price.online_partners ?? 0) > 0)
      ? null
      : { min: share(price.min, i.hours, payers), max: share(price.max, i.hours, payers) };
  let total = 0;
  if (i.mode === 'tail') total = tier ? tier.price * i.hours : 0;
  else if (i.mode === 'group') total = share(price?.avg, i.hours, payers);
  else
    total = i.selectedPrices.length
      ? i.selectedPrices.reduce((s, p) => s + p * i.hours, 0)
      : finite(price?.avg)
        ? price.avg * i.hours
        : 0;
  return { price, tiers, tier, teamSize, combinations, combination, payers, range, total };
}

/** The rank for groups and rides: mode `rank` when the dictionary has such entries, else `match`; the lowest `seq` of that mode. */
export function chooseRank(entries: RankEntry[]): { game_mode: 'rank' | 'match'; rank: string } | null {
  const mode = entries.some((e) => e.game_mode === 'rank')
    ? 'rank'
    : entries.some((e) => e.game_mode === 'match')
      ? 'match'
      : null;
  if (!mode) return null;
  const best = entries.filter((e) => e.game_mode === mode).sort((a, b) => a.seq - b.seq)[0]!;
  return { game_mode: mode, rank: best.name };
}

export const VOICE_PLATFORMS = [
  { key: 'oopz', label: 'Oopz' },
  { key: 'kook', label: 'KOOK' },
  { key: 'yy', label: 'YY' },
  { key: 'other', label: '其他' },
] as const;

/** The refusal of a voice room, or null when it may go with the order. Lengths count code points. */
export function voiceRoomError(platform: string, url: string): string | null {
  const link = url.trim();
  if (!link) return null;
  if (!VOICE_PLATFORMS.some((p) => p.key === platform)) return '语音房平台必须为 oopz、kook、yy 或 other';
  if ([...link].length > 500) return '语音房链接不能超过500字';
  if (!/^https?:\/\//i.test(link)) return '语音房链接必须以 http:// 或 https:// 开头';
  return null;
}
export const voiceFields = (platform: string, url: string) => ({
  voice_room_platform: url.trim() ? platform : '',
  voice_room_url: url.trim(),
});

/** A creation identifier: a random UUID, else the prefix, the time in milliseconds and a random base-36 text. */
export function creationId(prefix: 'group' | 'ride'): string {
  const id = makeRequestId();
  return id.length === 36 ? id : `${prefix}-${id}`;
}

/** Initials of a nickname: its last one or two Chinese characters, else its first two characters, else "?". */
export function initials(nickname: string): string {
  const han = [...nickname].filter((c) => /\p{Script=Han}/u.test(c));
  if (han.length) return han.slice(-2).join('');
  const chars = [...nickname.trim()];
  return chars.length ? chars.slice(0, 2).join('') : '?';
}
export const cut = (text: string, max: number) => [...text].slice(0, max).join('');

/** The inputs that shape what a step-2 creation sends. */
export interface WizardForm {
  mode: WizardMode;
  game: string;
  hours: number;
  combination: TeamCombination | null;
  tierKey: string;
  remark: string;
  gender: string;
  platform: string;
  url: string;
  startIndex: number;
}

export interface WizardState {
  step: number;
  /** A new object whenever an input changes or the wizard starts over. */
  form: WizardForm;
  agreed: boolean;
  busy: boolean;
  error: string;
  /** The identifiers of a group / ride creation being tried, kept for a retry of the same form. */
  groupReq: string;
  rideReq: string;
  groupId: number;
  seatAmount: number | null;
  ride: { id: number; bid: number } | null;
  /** The open request resume mode continues. */
  resumed: QuickOrderRequest | null;
  /** The partners paid for: the life cycle clears its selection once paid, the done page still names them. */
  paid: QuickOrderCandidate[];
}

export type WizardAction =
  | { type: 'edit'; form: Partial<WizardForm> }
  | { type: 'set'; patch: Partial<Omit<WizardState, 'form'>> }
  | { type: 'back' }
  | { type: 'resumed'; request: QuickOrderRequest }
  | { type: 'again' };

export const initialWizard = (): WizardState => ({
  step: 1,
  form: {
    mode: 'direct',
    game: '',
    hours: 2,
    combination: null,
    tierKey: '',
    remark: '',
    gender: '',
    platform: '',
    url: '',
    startIndex: 0,
  },
  agreed: false,
  busy: false,
  error: '',
  groupReq: '',
  rideReq: '',
  groupId: 0,
  seatAmount: null,
  ride: null,
  resumed: null,
  paid: [],
});

export function wizardReducer(s: WizardState, a: WizardAction): WizardState {
  switch (a.type) {
    case 'edit': {
      const changed = (Object.keys(a.form) as (keyof WizardForm)[]).some((k) => !Object.is(s.form[k], a.form[k]));
      // Any input that shapes a creation forgets its identifiers.
      return changed ? { ...s, form: { ...s.form, ...a.form }, groupReq: '', rideReq: '' } : s;
    }
    case 'set':
      return { ...s, ...a.patch };
    case 'back':
      return { ...s, step: Math.max(1, s.step - 1) };
    case 'resumed': {
      const r = a.request;
      const h = Math.round(r.quantity_hours);
      const platform = VOICE_PLATFORMS.some((p) => p.key === r.voice_room_platform) ? r.voice_room_platform : '';
      const form = {
        ...s.form,
        mode: 'direct' as const,
        game: r.game,
        hours: Number.isFinite(h) && h >= 1 && h <= 24 ? h : 2,
        remark: r.remark,
        gender: r.required_gender,
        platform,
        url: r.voice_room_url,
      };
      return { ...s, form, groupReq: '', rideReq: '', resumed: r, step: 3 };
    }
    case 'again':
      // The game, mode, hours and choices stay for the next order; a fresh form object makes the
      // reset life cycle take them again.
      return { ...initialWizard(), form: { ...s.form, gender: '', platform: '', url: '' } };
  }
}
