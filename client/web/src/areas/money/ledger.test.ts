// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { dayOf, entryLine, groupByDay, pageCount } from './ledger';
import type { LedgerEntry } from './types';

const entry = (id: number, created_at: string, extra: Partial<LedgerEntry> = {}): LedgerEntry => ({
  id,
  reason: 'recharge',
  delta: 1,
  created_at,
  ...extra,
});

describe('ledger arithmetic', () => {
  it.each([
    [35, 20, 2],
    [40, 20, 2],
    [0, 20, 1],
    [35, 0, 1],
    [35, undefined, 1],
    [35, -5, 1],
    [undefined, 20, 1],
  ])('total %j, page size %j → %i pages', (total, size, pages) => {
    expect(pageCount(total, size)).toBe(pages);
  });

  it('groups consecutive entries by local day; an unparsable time keeps its first 10 characters', () => {
    const local = (y: number, m: number, d: number, h: number) => new Date(y, m - 1, d, h).toISOString();
    const groups = groupByDay([
      entry(1, local(2026, 1, 12, 23)),
      entry(2, local(2026, 1, 12, 1)),
      entry(3, local(2026, 1, 11, 9)),
      entry(4, '昨天的某个时间点之后'),
    ]);
    expect(groups.map((g) => [g.day, g.items.map((i) => i.id)])).toEqual([
      ['2026-01-12', [1, 2]],
      ['2026-01-11', [3]],
      ['昨天的某个时间点之后'.slice(0, 10), [4]],
    ]);
    expect(dayOf(null)).toBe('');
  });

  it.each([
    [{ ref_summary: { title: '订单 #3' }, remark: '备注', ref_type: 'order' }, '订单 #3'],
    [{ ref_summary: { title: '' }, remark: '备注', ref_type: 'order' }, '备注'],
    [{ ref_summary: null, remark: '', ref_type: 'order' }, 'order'],
    [{}, '资金流水'],
  ])('entry line of %j', (extra, line) => {
    expect(entryLine(entry(1, '2026-01-01T00:00:00Z', extra))).toBe(line);
  });
});
