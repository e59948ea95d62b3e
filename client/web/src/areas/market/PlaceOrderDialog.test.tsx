import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAppStore, StoreProvider } from '../../shared/store';
import { HttpError } from '../../shared/http';
import { cleanup, click, flush, render } from '../../test-util/render';
import { orderErrorText, PlaceOrderDialog, SUCCESS_DELAY_MS } from './PlaceOrderDialog';
import type { PartnerProfile } from './types';

const partner = (online_status: string): PartnerProfile => ({
  id: 7,
  user_id: 70,
  nickname: '阿北',
  online_status,
  game: '英雄联盟',
  price: 350,
  price_unit: '局',
});

function signedInStore(balance: number) {
  const store = createAppStore();
  store.getState().actions.auth.loginSuccess('tok', {
    id: 1,
    identity_verified: true,
    real_name_masked: '',
    id_card_masked: '',
    identity_verified_at: null,
    stone_balance: balance,
  });
  return store;
}

function stubApi(pay: () => Response) {
  const posts: string[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const path = new URL(String(url)).pathname;
      posts.push(`${init.method ?? 'GET'} ${path}`);
      const json = (b: unknown, status = 200) =>
        new Response(JSON.stringify(b), { status, headers: { 'Content-Type': 'application/json' } });
      if (path.endsWith('/quote')) return json({ final_amount: 350, payable_amount: 350 });
      if (path.endsWith('/create')) return json({ order: { id: 9 }, balance_after: 1000 });
      return pay();
    }),
  );
  return posts;
}

const button = (c: HTMLElement) => c.querySelector<HTMLButtonElement>('[data-testid="po-submit"]')!;

beforeEach(() => localStorage.setItem('auth_token', 'tok'));
afterEach(async () => {
  await cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('place-order dialog', () => {
  it('an offline partner shows the offline block and a disabled "当前离线"', async () => {
    stubApi(() => new Response('{}'));
    const r = await render(
      <StoreProvider store={signedInStore(1000)}>
        <PlaceOrderDialog profile={partner('idle')} onClose={() => {}} onCreated={() => {}} />
      </StoreProvider>,
    );
    await flush();
    expect(r.container.textContent).toContain('该陪玩当前离线，暂时无法下单');
    expect([button(r.container).textContent, button(r.container).disabled]).toEqual(['当前离线', true]);
  });

  it('reports the order once: the success timer and a manual close do not both call back; close clears the timer', async () => {
    const posts = stubApi(
      () =>
        new Response(JSON.stringify({ order: { id: 9, stones_amount: 350 }, balance_after: 650 }), {
          status: 200,
          headers: { 'Content-Type': 'application/json' },
        }),
    );
    const store = signedInStore(1000);
    const onCreated = vi.fn();
    const onClose = vi.fn();
    const r = await render(
      <StoreProvider store={store}>
        <PlaceOrderDialog profile={partner('online')} onClose={onClose} onCreated={onCreated} />
      </StoreProvider>,
    );
    await flush();
    expect(button(r.container).textContent).toBe('确认下单 350 灵石');
    vi.useFakeTimers();
    await click(button(r.container));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(r.container.textContent).toContain('已下单成功');
    expect(store.getState().auth.user?.stone_balance).toBe(650);
    await click([...r.container.querySelectorAll('button')].find((b) => b.textContent === '关闭')!);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SUCCESS_DELAY_MS * 2);
    });
    expect(onCreated.mock.calls).toEqual([[9]]);
    expect(onClose).not.toHaveBeenCalled();
    expect(posts.filter((p) => p.startsWith('POST'))).toEqual([
      'POST /api/v1/order/quote',
      'POST /api/v1/order/create',
      'POST /api/v1/order/9/pay',
    ]);
  });

  it('while "提交中..." neither ✕, the backdrop nor "再想想" closes; the result is shown once the request ends', async () => {
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const json = (b: unknown) =>
      new Response(JSON.stringify(b), { status: 200, headers: { 'Content-Type': 'application/json' } });
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string) => {
        const path = new URL(String(url)).pathname;
        if (path.endsWith('/quote')) return json({ final_amount: 350, payable_amount: 350 });
        await held;
        if (path.endsWith('/create')) return json({ order: { id: 9 }, balance_after: 1000 });
        return json({ order: { id: 9, stones_amount: 350 }, balance_after: 650 });
      }),
    );
    const onClose = vi.fn();
    const onCreated = vi.fn();
    const r = await render(
      <StoreProvider store={signedInStore(1000)}>
        <PlaceOrderDialog profile={partner('online')} onClose={onClose} onCreated={onCreated} />
      </StoreProvider>,
    );
    await flush();
    await click(button(r.container));
    expect(button(r.container).textContent).toBe('提交中...');
    await click(r.container.querySelector<HTMLElement>('.mk-po-x')!);
    await click(r.container.querySelector<HTMLElement>('.mk-po-backdrop')!);
    await click([...r.container.querySelectorAll('button')].find((b) => b.textContent === '再想想')!);
    expect([onClose.mock.calls.length, onCreated.mock.calls.length]).toEqual([0, 0]);
    release();
    await flush();
    expect(r.container.textContent).toContain('已下单成功');
    expect(onClose).not.toHaveBeenCalled();
  });

  it('a quote answered for an older request is never payable: "增加" while it is pending waits for the new one', async () => {
    const held: Array<{ quantity: number; answer: () => void }> = [];
    const json = (b: unknown) =>
      new Response(JSON.stringify(b), { status: 200, headers: { 'Content-Type': 'application/json' } });
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string, init: RequestInit = {}) => {
        const quantity = Number((JSON.parse(String(init.body ?? '{}')) as { quantity?: number }).quantity);
        if (!new URL(String(url)).pathname.endsWith('/quote')) return json({});
        return new Promise<Response>((resolve) =>
          held.push({
            quantity,
            answer: () => resolve(json({ final_amount: 350 * quantity, payable_amount: 350 * quantity })),
          }),
        );
      }),
    );
    const r = await render(
      <StoreProvider store={signedInStore(1000)}>
        <PlaceOrderDialog profile={partner('online')} onClose={() => {}} onCreated={() => {}} />
      </StoreProvider>,
    );
    await flush();
    await click(r.container.querySelector<HTMLElement>('[aria-label="增加"]')!);
    await flush();
    expect(held.map((h) => h.quantity)).toEqual([1, 2]);
    held[0]!.answer();
    await flush();
    expect([button(r.container).textContent, button(r.container).disabled]).toEqual(['获取报价中...', true]);
    held[1]!.answer();
    await flush();
    expect([button(r.container).textContent, button(r.container).disabled]).toEqual(['确认下单 700 灵石', false]);
  });

  it('a markup of 5 blocks submission with the range message; no order is created', async () => {
    const posts = stubApi(() => new Response('{}'));
    const r = await render(
      <StoreProvider store={signedInStore(1000)}>
        <PlaceOrderDialog profile={partner('online')} onClose={() => {}} onCreated={() => {}} />
      </StoreProvider>,
    );
    const input = r.container.querySelector<HTMLInputElement>('#mk-po-markup')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, '5');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await flush();
    expect(button(r.container).textContent).toBe('确认下单 350 灵石');
    await click(button(r.container));
    await flush();
    expect(r.container.querySelector('[role="alert"]')?.textContent).toBe('加价需填 0（不加价）或 10~1000000 灵石');
    expect(posts.filter((p) => p.endsWith('/create'))).toEqual([]);
  });

  it.each([
    [new HttpError('x', 400, 'GAME_NOT_ACCEPTING'), 0, '该陪玩暂未开启此游戏的接单', false],
    [new HttpError('', 400, 'GUARANTEE_TIER_NOT_FOUND'), 0, '该保底档位不存在，请重新选择', false],
    [new HttpError('没有保底', 400, 'GUARANTEE_NOT_OFFERED'), 0, '没有保底', false],
    [new HttpError('余额不足', 402, 'INSUFFICIENT_STONE_BALANCE'), 250, '灵石不足，还需 250 灵石', true],
    [new HttpError('冲突', 409), 0, '灵石不足，请先充值', true],
    [new HttpError('服务繁忙', 503), 0, '服务繁忙', false],
    [new Error(''), 0, '下单失败', false],
  ])('create/pay error %#', (e, shortfall, text, insufficient) => {
    expect(orderErrorText(e, shortfall)).toEqual({ text, insufficient });
  });
});
