import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MarketGrid, type MarketGridProps } from './MarketGrid';
import type { ProfileQuery } from './types';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;
const calls: ProfileQuery[] = [];
const props = (over: Partial<MarketGridProps> = {}): MarketGridProps => ({
  load: async (q) => (calls.push(q), { items: [], total: 0 }),
  toast: () => {},
  onSelect: () => {},
  onOrder: () => {},
  emptyText: '暂无',
  ...over,
});

beforeEach(() => {
  vi.useFakeTimers();
  calls.length = 0;
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

describe('market grid loads', () => {
  it('the first list at once, a later filter change only after the debounce', () => {
    act(() => root.render(<MarketGrid {...props()} />));
    expect(calls).toHaveLength(1);
    act(() => root.render(<MarketGrid {...props({ initialGame: 'lol' })} />));
    expect(calls).toHaveLength(1);
    act(() => void vi.advanceTimersByTime(299));
    expect(calls).toHaveLength(1);
    act(() => void vi.advanceTimersByTime(1));
    expect(calls).toHaveLength(2);
  });
});
