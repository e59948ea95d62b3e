import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render } from '../../test-util/render';

const pending = vi.hoisted(
  () => [] as Array<{ board: string; resolve: (r: unknown) => void; reject: (e: Error) => void }>,
);
vi.mock('./api', () => ({
  memberRanking: (_id: number, board: string) =>
    new Promise((resolve, reject) => pending.push({ board, resolve, reject })),
}));

import { MemberRanking } from './MemberRanking';

afterEach(async () => {
  await cleanup();
  pending.length = 0;
});

const rows = (c: HTMLElement) => [...c.querySelectorAll('.sect-rank-main')].map((n) => n.textContent);
const board = (r: string, rank = 1) => ({
  items: [{ rank, partner_id: rank, nickname: r, value: 3 }],
  period: '近 30 天',
});

describe('member ranking boards', () => {
  it('loads the chosen board, drops an overtaken answer, and shows a failure with a retry', async () => {
    const toast = vi.fn();
    const view = await render(<MemberRanking sectId={7} toast={toast} />);
    const tab = [...view.container.querySelectorAll('[role="tab"]')].find(
      (t) => t.textContent === '打赏榜',
    ) as HTMLElement;
    await act(async () => tab.click());
    expect(pending.map((p) => p.board)).toEqual(['orders', 'tips']);
    expect(tab.getAttribute('aria-selected')).toBe('true');

    await act(async () => pending[1]!.resolve(board('打赏第一')));
    await act(async () => pending[0]!.resolve(board('旧的接单榜')));
    expect(rows(view.container)).toEqual(['打赏第一']);
    expect(view.container.textContent).toContain('统计口径：近 30 天');

    const orders = [...view.container.querySelectorAll('[role="tab"]')].find(
      (t) => t.textContent === '接单榜',
    ) as HTMLElement;
    await act(async () => orders.click());
    await act(async () => pending[2]!.reject(new Error('加载宗门排行榜失败 (500)')));
    expect(view.container.querySelector('[role="alert"]')?.textContent).toContain('加载宗门排行榜失败 (500)');
    expect(toast).toHaveBeenCalledWith('加载宗门排行榜失败 (500)', 'error');

    await act(async () => (view.container.querySelector('[role="alert"] button') as HTMLElement).click());
    expect(pending.map((p) => p.board)).toEqual(['orders', 'tips', 'orders', 'orders']);
    await act(async () => pending[3]!.resolve(board('接单第一')));
    expect(view.container.querySelector('[role="alert"]')).toBeNull();
    expect(rows(view.container)).toEqual(['接单第一']);
  });
});
