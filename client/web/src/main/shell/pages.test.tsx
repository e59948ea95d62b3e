import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A page table of three records: one whose module loads, one whose module fails, one with none.
let resolveLoad: (m: { default: () => React.ReactNode }) => void = () => {};
const loads = vi.fn(() => new Promise<{ default: () => React.ReactNode }>((r) => (resolveLoad = r)));
vi.mock('./pageTable', () => ({
  PAGE_BY_KEY: {
    home: { title: '首页', load: loads },
    broken: { title: '坏页', load: () => Promise.reject(new Error('chunk failed')) },
    empty: { title: '空页' },
  },
}));
const { PageView } = await import('./pages');
const { ErrorBoundary } = await import('../../shared/boot');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;
const content = () => host.querySelector('[data-page-root]')?.textContent ?? '';
const view = (key: string) => <PageView pageKey={key as never} params={{}} />;

beforeEach(() => {
  vi.useFakeTimers();
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

describe('page view', () => {
  it('shows a page as soon as its module arrives, and at once on later openings, loading it once', async () => {
    act(() => root.render(view('home')));
    expect(host.querySelector('[data-testid="page-loading"]')).not.toBeNull();
    // No timer is advanced: the content must not wait for any fallback throttle.
    await act(async () => resolveLoad({ default: () => '首页内容' }));
    expect(content()).toBe('首页内容');
    act(() => root.render(view('empty')));
    expect(host.querySelector('[data-testid="page-placeholder"]')?.textContent).toBe('空页');
    act(() => root.render(view('home')));
    expect(content()).toBe('首页内容');
    expect(loads).toHaveBeenCalledTimes(1);
  });

  it('a module that fails to load reaches the nearest error boundary', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    act(() => root.render(<ErrorBoundary fallback={<p>加载失败</p>}>{view('broken')}</ErrorBoundary>));
    await act(async () => {});
    expect(host.textContent).toBe('加载失败');
  });
});
