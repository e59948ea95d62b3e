// The ledger dialog's arithmetic: day groups, page count, change text and the entry's line.

import { parseServerTime } from '../../shared/format';
import type { LedgerEntry } from './types';

const pad2 = (n: number) => String(n).padStart(2, '0');

/** The local day of an entry as "YYYY-MM-DD"; an unparsable time gives its first 10 characters. */
export function dayOf(createdAt: unknown): string {
  const d = parseServerTime(createdAt);
  if (!d) return String(createdAt ?? '').slice(0, 10);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** Entries in their order, grouped by consecutive day. */
export function groupByDay(items: readonly LedgerEntry[]): Array<{ day: string; items: LedgerEntry[] }> {
  const groups: Array<{ day: string; items: LedgerEntry[] }> = [];
  for (const item of items) {
    const day = dayOf(item.created_at);
    const last = groups[groups.length - 1];
    if (last && last.day === day) last.items.push(item);
    else groups.push({ day, items: [item] });
  }
  return groups;
}

/** ceil(total ÷ page size), at least 1; 1 when the page size is missing or not positive. */
export function pageCount(total: unknown, pageSize: unknown): number {
  const size = typeof pageSize === 'number' && Number.isFinite(pageSize) ? pageSize : 0;
  if (size <= 0) return 1;
  const t = typeof total === 'number' && Number.isFinite(total) ? total : 0;
  return Math.max(1, Math.ceil(t / size));
}

/** "+" before zero and above, the amount as it is below zero. */
export const signed = (delta: number, text: string) =>
  delta >= 0 ? `+${text}` : text.startsWith('-') ? text : `-${text}`;

export function entryLine(e: LedgerEntry): string {
  return e.ref_summary?.title || e.remark || e.ref_type || '资金流水';
}
