// The examiner's rubric, score entry, per-game price drafts, statuses and the examiner card texts.
//
//   scoreInput('35', 30)                  // "30"
//   validateDraft(draft)                  // "保底档位存在重复的万数" or null
//   changedPriceUpdates(drafts, pricing)  // only games whose update differs from their prices

import type { GamePrice } from '../../market';

export const RUBRIC = Object.freeze([
  { key: 'rank_truth', label: '段位真实性', max: 30 },
  { key: 'skill_level', label: '技能水平', max: 30 },
  { key: 'appearance_voice', label: '形象声音', max: 20 },
  { key: 'service_attitude', label: '服务态度', max: 20 },
] as const);
export type RubricKey = (typeof RUBRIC)[number]['key'];
export type Scores = Partial<Record<RubricKey, string | number | null>>;
export const PASS_LINE = 60;
export const MAX_TIERS = 8;
export const MAX_WAN = 1000;

/** What a score field keeps of typed text: digits only, cut to the maximum; null refuses it. */
export function scoreInput(typed: string, max: number): string | null {
  const digits = typed.replace(/\D+/g, '');
  if (digits === '') return '';
  const n = Number(digits);
  if (!Number.isSafeInteger(n)) return null;
  return String(Math.min(n, max));
}

const clampScore = (v: unknown, max: number) => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  if (!Number.isFinite(n)) return 0;
  return Math.min(max, Math.max(0, Math.trunc(n)));
};

/** The clamped integer scores as they are sent. */
export function clampedScores(s: Scores): Record<RubricKey, number> {
  return Object.fromEntries(RUBRIC.map((r) => [r.key, clampScore(s[r.key], r.max)])) as Record<RubricKey, number>;
}

export function scoreTotal(s: Scores): number {
  return Object.values(clampedScores(s)).reduce((a, b) => a + b, 0);
}

export const passTag = (total: number) => (total >= PASS_LINE ? '达到 60 分通过线' : '未达到 60 分通过线');

// ---------------------------------------------------------------- price drafts

export interface DraftTier {
  price: string;
  wan: string;
}
export interface PriceDraft {
  unit: boolean;
  price: string;
  price_unit: string;
  guarantee: boolean;
  tiers: DraftTier[];
}
export interface PriceUpdate {
  unit?: { price: number; price_unit: string };
  guarantee?: { tiers: Array<{ price_stones: number; wan: number }> };
}
export interface AssessmentPricing {
  games?: string[];
  price?: number;
  price_unit?: string;
  game_prices?: Record<string, GamePrice>;
  suggested_prices?: Record<string, { price?: number; price_unit?: string }>;
}

export const emptyDraft = (): PriceDraft => ({ unit: false, price: '', price_unit: '局', guarantee: false, tiers: [] });

const isInt = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v);
/** A trimmed text of digits only, as a number; else NaN. */
const digitsNum = (t: string) => (/^\d+$/.test(t.trim()) ? Number(t.trim()) : NaN);

function validTiers(g: GamePrice | undefined): Array<{ price_stones: number; wan: number }> {
  const seen = new Set<number>();
  const out: Array<{ price_stones: number; wan: number }> = [];
  for (const t of g?.guarantee?.tiers ?? []) {
    if (
      !isInt(t?.price_stones) ||
      t.price_stones < 1 ||
      !isInt(t.wan) ||
      t.wan < 1 ||
      t.wan > MAX_WAN ||
      seen.has(t.wan)
    )
      continue;
    seen.add(t.wan);
    out.push({ price_stones: t.price_stones, wan: t.wan });
  }
  return out.sort((a, b) => a.wan - b.wan);
}

export function buildDraft(g: GamePrice | undefined): PriceDraft {
  const unitPrice = g?.unit?.price;
  const hasUnit = typeof unitPrice === 'number' && unitPrice > 0;
  const tiers = validTiers(g);
  return {
    unit: hasUnit,
    price: hasUnit ? String(unitPrice) : '',
    price_unit: g?.unit?.price_unit || '局',
    guarantee: tiers.length > 0,
    tiers: tiers.map((t) => ({ price: String(t.price_stones), wan: String(t.wan) })),
  };
}

export function buildDrafts(p: AssessmentPricing): Record<string, PriceDraft> {
  return Object.fromEntries((p.games ?? []).map((g) => [g, buildDraft(p.game_prices?.[g])]));
}

export function validateDraft(d: PriceDraft): string | null {
  if (d.unit) {
    const p = digitsNum(d.price);
    if (!(p >= 1)) return '单价必须 ≥ 1 灵石';
    if (d.price_unit !== '局' && d.price_unit !== '小时') return "计价单位必须是'局'或'小时'";
  }
  if (!d.guarantee) return null;
  if (d.tiers.length < 1) return '保底档位至少 1 档';
  if (d.tiers.length > MAX_TIERS) return '保底档位最多 8 档';
  const seen = new Set<number>();
  for (const t of d.tiers) {
    if (!(digitsNum(t.price) >= 1)) return '保底档位价格必须 ≥ 1 灵石';
    const w = digitsNum(t.wan);
    if (!(w >= 1 && w <= MAX_WAN)) return `保底万数必须是 1 至 ${MAX_WAN} 的整数`;
    if (seen.has(w)) return '保底档位存在重复的万数';
    seen.add(w);
  }
  return null;
}

export function draftToUpdate(d: PriceDraft): PriceUpdate | null {
  const u: PriceUpdate = {};
  const price = digitsNum(d.price);
  if (d.unit && price >= 1 && (d.price_unit === '局' || d.price_unit === '小时'))
    u.unit = { price, price_unit: d.price_unit };
  if (d.guarantee) {
    const tiers = d.tiers
      .map((t) => ({ price_stones: digitsNum(t.price), wan: digitsNum(t.wan) }))
      .filter((t) => t.price_stones >= 1 && t.wan >= 1)
      .sort((a, b) => a.wan - b.wan);
    if (tiers.length) u.guarantee = { tiers };
  }
  return u.unit || u.guarantee ? u : null;
}

function canonical(u: PriceUpdate | GamePrice | undefined): string {
  const price = u?.unit?.price;
  const unit = typeof price === 'number' && price >= 1 ? [price, u?.unit?.price_unit ?? null] : null;
  const tiers = (u?.guarantee?.tiers ?? [])
    .filter((t) => t.price_stones >= 1 && t.wan >= 1 && t.wan <= MAX_WAN)
    .map((t) => [t.wan, t.price_stones])
    .sort((a, b) => (a[0] ?? 0) - (b[0] ?? 0));
  return JSON.stringify([unit, tiers.length ? tiers : null]);
}

/** The games whose draft gives an update that differs from their current prices. */
export function changedPriceUpdates(
  drafts: Record<string, PriceDraft>,
  pricing: AssessmentPricing,
): Record<string, PriceUpdate> {
  const out: Record<string, PriceUpdate> = {};
  for (const [game, d] of Object.entries(drafts)) {
    const u = draftToUpdate(d);
    if (u && canonical(u) !== canonical(pricing.game_prices?.[game])) out[game] = u;
  }
  return out;
}

export function currentPriceText(pricing: AssessmentPricing, game: string): string {
  const g = pricing.game_prices?.[game];
  const parts: string[] = [];
  const p = g?.unit?.price;
  if (typeof p === 'number' && p >= 1) parts.push(`${p} 灵石/${g?.unit?.price_unit || '局'}`);
  const tiers = validTiers(g);
  if (tiers.length) parts.push(tiers.map((t) => `${t.price_stones} 灵石保 ${t.wan} 万`).join('、'));
  if (parts.length) return parts.join(' · ');
  if ((pricing.price ?? 0) > 0)
    return `待定价（未单独配置，下单回退资料默认价 ${pricing.price} 灵石/${pricing.price_unit || '局'}）`;
  return '待定价';
}

// ---------------------------------------------------------------- statuses and the examiner card

export const STATUS = Object.freeze({
  pending: { label: '待接单', chip: 'wait', live: false },
  claimed: { label: '待考核', chip: 'ready', live: true },
  reschedule_pending: { label: '待考核', chip: 'ready', live: true },
  ready: { label: '考核中', chip: 'live', live: true },
  review_pending: { label: '评分已通过', chip: 'done', live: false },
  approved: { label: '已通过', chip: 'ready', live: false },
  rejected: { label: '未通过', chip: 'no', live: false },
  cancelled: { label: '免考直授', chip: 'done', live: false },
} as Record<string, { label: string; chip: string; live: boolean }>);

export const statusOf = (s: string | undefined) => STATUS[s ?? ''] ?? { label: s ?? '', chip: 'done', live: false };

export const FINISHED = new Set(['approved', 'rejected', 'completed', 'decided', 'confirmed', 'cancelled']);

const PHONE_RE = /^1\d{10}$/;
export const maskPhone = (phone: string | null | undefined) =>
  phone && PHONE_RE.test(phone) ? `${phone.slice(0, 3)}****${phone.slice(-4)}` : '--';
export const examinerDisplayId = (phone: string | null | undefined) =>
  phone && phone.length >= 6 ? `VQ-EX-${phone.slice(-6)}` : '--';

/** Examiner form checks on the trimmed fields; null when valid. */
export function examinerFormError(nickname: string, phone: string, bio: string): string | null {
  if (nickname === '' || nickname.length > 50) return '昵称不能为空且不能超过50字';
  if (!PHONE_RE.test(phone)) return '请输入有效手机号';
  if (bio.length > 2000) return '个人简介不能超过2000字';
  return null;
}
