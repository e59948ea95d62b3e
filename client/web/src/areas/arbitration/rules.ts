// Rules of the arbitration pages: the view a hash asks for, a decimal case id from a detail hash,
// the list's status filter, the filing checks and the juror's missing days.

import { ALL_STATUSES, OPEN_STATUSES } from './api';

export type View = 'all' | 'latest' | 'favorite' | 'mine';
export type Filter = 'all' | 'open' | 'done' | 'hot';
export const VIEWS: ReadonlyArray<{ key: View; label: string }> = [
  { key: 'all', label: '全部' },
  { key: 'latest', label: '最新' },
  { key: 'favorite', label: '收藏' },
  { key: 'mine', label: '我的' },
];
export const FILTERS: ReadonlyArray<{ key: Filter; label: string }> = [
  { key: 'all', label: '全部' },
  { key: 'open', label: '未结案' },
  { key: 'done', label: '已结案' },
  { key: 'hot', label: '热度最高' },
];
export const PAGE_SIZE = 9;
export const isPublicView = (v: View) => v === 'all' || v === 'latest';

export const EMPTY_TEXT: Readonly<Record<View, string>> = {
  mine: '你还没有发起过评审，可从右侧「发起评审」开始。',
  favorite: '你还没有收藏任何案件，进详情页点「收藏」即可。',
  all: '当前筛选条件下没有案件，换个条件看看。',
  latest: '当前筛选条件下没有案件，换个条件看看。',
};

export function statusFilter(f: Filter): string[] {
  if (f === 'open') return [...OPEN_STATUSES];
  if (f === 'done') return ['archive'];
  return [...ALL_STATUSES];
}

function queryOf(hash: string): URLSearchParams {
  const at = hash.indexOf('?');
  return new URLSearchParams(at < 0 ? '' : hash.slice(at + 1));
}

/** The list view a "#/arbitration…" hash opens. */
export function viewOfHash(hash: string): View {
  const v = queryOf(hash).get('view') ?? '';
  if (v === 'all' || v === 'latest' || v === 'mine' || v === 'favorite') return v;
  if (v === 'open' || v === 'history') return 'mine';
  if (v === 'public-open' || v === 'public-history' || hash.includes('public=1')) return 'all';
  return 'mine';
}

export interface DetailRoute {
  caseId: number;
  isPublic: boolean;
}

/** A detail hash "#/arbitration/detail/{digits}[?public=1]"; anything else is no detail. */
export function detailOfHash(hash: string): DetailRoute | null {
  const m = /^#\/arbitration\/detail\/([^?]*)(\?.*)?$/.exec(hash);
  if (!m || !/^[0-9]{1,15}$/.test(m[1] ?? '')) return null;
  const caseId = Number(m[1]);
  if (!(caseId > 0)) return null;
  return { caseId, isPublic: queryOf(hash).get('public') === '1' };
}

export const isDetailHash = (hash: string) => hash.startsWith('#/arbitration/detail/');

export const listHash = (v: View) => (v === 'mine' ? '#/arbitration' : `#/arbitration?view=${v}`);
export const detailHash = (caseId: number, isPublic: boolean) =>
  `#/arbitration/detail/${caseId}${isPublic ? '?public=1' : ''}`;

// ---------------------------------------------------------------- filing

export const DISPUTE_TYPES = ['订单全免', '打手扣款', '撤销差评', '服务态度', '虚假信息', '其他纠纷'] as const;
export const FILING_STATUSES: Readonly<Record<string, string>> = {
  completed: '已完成',
  settled: '已结算',
  disputed: '争议中',
};
export const MAX_IMAGES = 6;
export const MIN_STATEMENT = 15;
export const MAX_DEMAND = 200;

export const demandPrefix = (type: string) => `争议类型：${type}。`;
/** How long the statement may be for a dispute type (the stored demand holds the prefix too). */
export const statementLimit = (type: string) => MAX_DEMAND - demandPrefix(type).length;

/** The refusal of a statement, or the demand to store. Lengths count JS string units, like maxLength. */
export function checkFiling(type: string, statement: string): { error: string; short: boolean } | { demand: string } {
  const t = statement.trim();
  if (t.length < MIN_STATEMENT) return { error: `诉求说明至少 ${MIN_STATEMENT} 字`, short: true };
  const demand = demandPrefix(type) + t;
  if (demand.length > MAX_DEMAND)
    return { error: `诉求说明（含「争议类型」前缀）不能超过 ${MAX_DEMAND} 字`, short: false };
  return { demand };
}

/** Days still missing to the 7 registered days a juror needs (never below 0). */
export const missingDays = (registeredDays: number) =>
  Math.max(0, 7 - (Number.isFinite(registeredDays) ? registeredDays : 0));
