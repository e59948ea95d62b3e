import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAppStore, StoreProvider } from '../../shared/store';
import { cleanup, click, flush, render } from '../../test-util/render';
import type { Order } from '../market';
import { FreeOrderDialog, ReviewDialog, ServiceTimerPanel } from './OrderParts';

interface Call {
  method: string;
  path: string;
  body: unknown;
}

function stubFetch(answer: (c: Call) => Response) {
  const calls: Call[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const c = {
        method: init.method ?? 'GET',
        path: new URL(String(url)).pathname,
        body: init.body ? JSON.parse(String(init.body)) : null,
      };
      calls.push(c);
      return answer(c);
    }),
  );
  return calls;
}
const json = (b: unknown, status = 200) =>
  new Response(JSON.stringify(b), { status, headers: { 'Content-Type': 'application/json' } });

const withStore = (el: React.ReactElement) => <StoreProvider store={createAppStore()}>{el}</StoreProvider>;
const byText = (root: ParentNode, text: string) =>
  [...root.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) ?? null;

function typeInto(input: HTMLInputElement, value: string) {
  act(() => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

beforeEach(() => localStorage.setItem('auth_token', 'tok'));
afterEach(async () => {
  await cleanup();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('free order', () => {
  const order: Order = {
    id: 5,
    stones_amount: 100,
    refunded_amount: 30,
    pay_currency: 'stone',
    status: 'in_progress',
    free_order: { enabled: true, max_stones: 70, worker_commission_percent: 80 } as Order['free_order'],
  };

  it('keeps the request key while the percentage stays and takes a new one when it changes', async () => {
    let fail = true;
    const calls = stubFetch(() =>
      fail ? json({ detail: '服务繁忙' }, 503) : json({ refund: { amount_stones: 10, worker_deduct: 8 } }),
    );
    const toasts: string[] = [];
    const r = await render(
      withStore(<FreeOrderDialog order={order} onClose={() => {}} showToast={(m) => toasts.push(m)} />),
    );
    const input = r.container.ownerDocument.querySelector<HTMLInputElement>('input[aria-label="免单比例"]')!;
    const submit = async () => {
      await click(byText(document, '确认免单'));
      await click(
        [...document.querySelectorAll('[role="dialog"] button')].filter((b) => b.textContent === '确认免单').at(-1)!,
      );
      await flush();
    };
    typeInto(input, '10');
    expect(document.querySelector('[data-testid="free-order-preview"]')!.textContent).toBe(
      '本次退回 10 灵石 · 折后陪玩到手 48 金币',
    );
    await submit();
    await submit();
    typeInto(input, '30');
    fail = false;
    await submit();
    const posts = calls
      .filter((c) => c.path === '/api/v1/order/5/free-order')
      .map((c) => c.body as { percent: number; request_key: string });
    expect(posts.map((p) => p.percent)).toEqual([10, 10, 30]);
    expect(posts[0]!.request_key).toBe(posts[1]!.request_key);
    expect(posts[2]!.request_key).not.toBe(posts[0]!.request_key);
    expect(toasts).toEqual(['服务繁忙', '服务繁忙', '已免单 30%，退回 10 灵石，本单收入减少 8 金币']);
  });

  it('refuses an invalid percentage and a refund above the maximum without sending', async () => {
    const calls = stubFetch(() => json({}));
    const toasts: string[] = [];
    await render(
      withStore(
        <FreeOrderDialog
          order={{
            ...order,
            free_order: { enabled: true, max_stones: 20, worker_commission_percent: 80 } as Order['free_order'],
          }}
          onClose={() => {}}
          showToast={(m) => toasts.push(m)}
        />,
      ),
    );
    const input = document.querySelector<HTMLInputElement>('input[aria-label="免单比例"]')!;
    typeInto(input, '12.34');
    await click(byText(document, '确认免单'));
    typeInto(input, '50');
    await click(byText(document, '确认免单'));
    expect(toasts).toEqual([
      '请填写大于 0 且不超过 100 的免单比例，最多 1 位小数',
      '本单剩余可免 20 灵石，请调低免单比例',
    ]);
    expect(calls).toEqual([]);
  });
});

describe('review dialog', () => {
  it('without a star it asks for a rating; a 409 counts as submitted without a toast', async () => {
    const calls = stubFetch(() => json({ detail: '已评价' }, 409));
    const submitted = vi.fn();
    const toast = vi.fn();
    await render(
      withStore(
        <ReviewDialog
          orderId={9}
          revieweeLabel="客户"
          perspective="service"
          onClose={() => {}}
          onSubmitted={submitted}
          showToast={toast}
        />,
      ),
    );
    await click(byText(document, '提交评价'));
    expect(document.querySelector('[role="alert"]')!.textContent).toBe('请选择评分');
    expect(calls).toEqual([]);
    await click(document.querySelector('button[aria-label="4 分"]'));
    await click(byText(document, '配合好'));
    await click(byText(document, '提交评价'));
    await flush();
    expect(calls.map((c) => c.body)).toEqual([{ order_id: 9, rating: 4, comment: '', tags: ['配合好'] }]);
    expect(submitted).toHaveBeenCalledTimes(1);
    expect(toast).not.toHaveBeenCalled();
  });
});

describe('service timer panel', () => {
  const timed = (used: number): Order => ({
    id: 3,
    status: 'in_progress',
    price_type: 'duration',
    service_status: 'running',
    service_total_seconds: 3600,
    service_used_seconds: used,
    service_last_started_at: null,
  });

  it('sends the automatic end once at 3600 s; after a failure the next change of the order tries again', async () => {
    let fail = true;
    const calls = stubFetch((c) =>
      c.path.endsWith('/timer/end') && fail ? json({ detail: '网络异常' }, 500) : json(timed(3600)),
    );
    const ends = () => calls.filter((c) => c.method === 'PUT' && c.path === '/api/v1/order/3/timer/end').length;
    const store = createAppStore();
    const el = (o: Order) => (
      <StoreProvider store={store}>
        <ServiceTimerPanel order={o} role="runner" onChanged={() => {}} />
      </StoreProvider>
    );
    const r = await render(el(timed(3599)));
    expect(document.body.textContent).toContain('即将到时，请双方确认是否结束服务');
    expect(ends()).toBe(0);
    await r.rerender(el(timed(3600)));
    await flush();
    expect(ends()).toBe(1);
    expect(store.getState().ui.toastMessage).toBe('网络异常');
    fail = false;
    await r.rerender(el({ ...timed(3600), service_used_seconds: 3601 }));
    await flush();
    expect(ends()).toBe(2);
    await r.rerender(el({ ...timed(3600), service_used_seconds: 3602 }));
    await flush();
    expect(ends()).toBe(2);
  });
});
