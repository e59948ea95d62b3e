// The chat stage's texts computed from data: the quota bar, the insufficient-quota message and
// dialog lines, and the statistics over the stored conversation.

import { type ChatQuota, quotaState, type StoredMessage } from '../ai';

export const OWN_KEY_QUOTA = '对话 · 走你自己的 Key，不消耗灵石';

export function quotaBarText(q: ChatQuota): string {
  switch (quotaState(q)) {
    case 'gift':
      return `订单赠送剩余 ${q.gift_words.remain} 字 · 今日免费剩余 ${q.daily_free.remain} / 300 字`;
    case 'free':
      return `今日免费剩余 ${q.daily_free.remain} / 300 字`;
    case 'paid':
      return '今日免费额度已用完 · 按 AI 回复字数计费（10 灵石/1000 字）';
    case 'exhausted':
      return '灵石不足 · 点击充值';
  }
}

export const stonesText = (n: number): string => `${Math.floor(n)} 灵石`;

export const insufficientMessage = (q: ChatQuota | null): string =>
  `⚠️ 灵石不足，无法继续对话\n今日免费额度已用完（300 字），当前余额 ${q ? q.stone_balance : '--'} 灵石。按 AI 回复字数计费：100 灵石 = 1 万字。也可通过完成陪玩订单免费获得 1000 字。`;

export const quotaDialogLine = (q: ChatQuota | null): string =>
  `今日已用 ${q ? q.daily_free.used : '--'} 字 / 今日免费额度 300 字 / 当前余额 ${q ? q.stone_balance : '--'} 灵石`;

/** A byte count: B under 1024, else KB or MB with one decimal, by steps of 1024. */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** Local "YYYY-MM-DD HH:MM". */
export function stampText(ms: number): string {
  const d = new Date(ms);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}

export interface ChatStats {
  total: number;
  mine: number;
  ai: number;
  chars: number;
  /** UTF-8 byte length of the stored list as JSON text. */
  bytes: number;
  avgMine: number;
  avgAi: number;
  first: number | null;
  last: number | null;
}

const avg = (list: StoredMessage[]) =>
  list.length ? Math.round(list.reduce((n, m) => n + m.content.length, 0) / list.length) : 0;

export function chatStats(stored: readonly StoredMessage[]): ChatStats {
  const mine = stored.filter((m) => m.role === 'user');
  const ai = stored.filter((m) => m.role === 'assistant');
  const times = stored.map((m) => m.timestamp).filter((t) => Number.isFinite(t));
  return {
    total: stored.length,
    mine: mine.length,
    ai: ai.length,
    chars: stored.reduce((n, m) => n + m.content.length, 0),
    bytes: new TextEncoder().encode(JSON.stringify(stored)).length,
    avgMine: avg(mine),
    avgAi: avg(ai),
    first: times.length ? Math.min(...times) : null,
    last: times.length ? Math.max(...times) : null,
  };
}

/** A history line's content: at most 80 characters, then "...". */
export const historyText = (s: string): string => (s.length > 80 ? `${s.slice(0, 80)}...` : s);
