import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAppStore, StoreProvider, type AppStore } from '../../shared/store';
import { ToastHost } from './ToastHost';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;
let store: AppStore;
const shown = () => document.querySelector('[role="status"]');
const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

beforeEach(() => {
  vi.useFakeTimers();
  store = createAppStore({ restore: async () => null });
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() =>
    root.render(
      <StoreProvider store={store}>
        <ToastHost />
      </StoreProvider>,
    ),
  );
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

describe('toast host', () => {
  it('shows a toast for 3000 ms and clears the store 200 ms after hiding', () => {
    act(() => store.getState().actions.ui.showToast({ message: '已保存', type: 'success' }));
    expect(shown()?.textContent).toBe('已保存');
    expect(shown()?.getAttribute('data-type')).toBe('success');
    advance(2999);
    expect(shown()).not.toBeNull();
    advance(1);
    expect(shown()).toBeNull();
    expect(store.getState().ui.toastMessage).toBe('已保存');
    advance(200);
    expect(store.getState().ui.toastMessage).toBe('');
  });

  it('a new message, even the same text, restarts the timer; other ui changes do not', () => {
    act(() => store.getState().actions.ui.showToast('请先登录'));
    advance(2000);
    act(() => store.getState().actions.ui.showToast('请先登录'));
    advance(2000);
    expect(shown()?.textContent).toBe('请先登录');
    act(() => store.getState().actions.ui.setCloseConfirmModalOpen(true));
    advance(1000);
    expect(shown()).toBeNull();
  });

  it('an unknown type shows as info', () => {
    act(() => store.getState().actions.ui.showToast({ message: 'x', type: 'odd' as never }));
    expect(shown()?.getAttribute('data-type')).toBe('info');
  });
});
