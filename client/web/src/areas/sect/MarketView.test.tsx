import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render } from '../../test-util/render';
import type { ListQuery, Paged } from './api';
import type { SectCard } from './model';

type Pending = { query: ListQuery; resolve: (r: Paged<SectCard>) => void; reject: (e: Error) => void };
const pending = vi.hoisted(
  () => [] as Array<{ query: unknown; resolve: (r: unknown) => void; reject: (e: Error) => void }>,
);
vi.mock('./api', () => ({
  listSects: (query: unknown) => new Promise((resolve, reject) => pending.push({ query, resolve, reject })),
  myStatus: () => new Promise(() => {}),
  unfollowSect: () => Promise.resolve(),
  createSect: () => new Promise(() => {}),
}));
vi.mock('./dictionaries', () => ({
  loadDictionaries: () =>
    Promise.resolve({ tax: { categories: [], tags: [] }, taxError: null, games: [], gamesError: null }),
}));

import { MarketView } from './MarketView';

afterEach(async () => {
  await cleanup();
  pending.length = 0;
});

const page = (names: string[], total = names.length): Paged<SectCard> => ({
  items: names.map((name, i) => ({ id: i + 1, name })),
  total,
});
const names = (c: HTMLElement) => [...c.querySelectorAll('.sect-card-name')].map((n) => n.textContent);
const listCalls = () => (pending as Pending[]).filter((p) => p.query.min_level === undefined);

describe('sect market list', () => {
  it('drops a slow reply that a newer load overtook, and a failure after unmount', async () => {
    const toast = vi.fn();
    const view = await render(
      <MarketView
        toast={toast}
        reloadKey={0}
        onOpenSect={() => {}}
        onRanking={() => {}}
        status={{ state: 'loading' }}
        reloadStatus={() => {}}
      />,
    );
    const tab = [...view.container.querySelectorAll('[role="tab"]')].find(
      (t) => t.textContent === '关注宗门',
    ) as HTMLElement;
    await act(async () => tab.click());
    const [all, following] = listCalls();
    expect([all?.query.tab, following?.query.tab]).toEqual(['all', 'following']);

    await act(async () => following!.resolve(page(['关注的宗门'])));
    await act(async () => all!.resolve(page(['旧的回复'])));
    expect(names(view.container)).toEqual(['关注的宗门']);

    // Reloading from the parent starts a new load; its failure after unmount shows no toast.
    await view.rerender(
      <MarketView
        toast={toast}
        reloadKey={1}
        onOpenSect={() => {}}
        onRanking={() => {}}
        status={{ state: 'loading' }}
        reloadStatus={() => {}}
      />,
    );
    const reload = listCalls().at(-1)!;
    await view.unmount();
    await act(async () => reload.reject(new Error('加载宗门列表失败 (500)')));
    expect(toast).not.toHaveBeenCalled();
  });
});
