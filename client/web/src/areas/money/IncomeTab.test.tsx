// The income tab against the fake API: summary and balances, the settle-status filter, the coin
// ledger, and the reloads after an exchange.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearSession } from '../../shared/session';
import { button, cleanup, click } from '../../test-util/render';
import { IncomeTab } from './IncomeTab';
import {
  allByTestId,
  byTestId,
  control,
  renderSignedIn,
  requests,
  settle,
  textOf,
  type,
  withFakeServer,
} from './testHarness';

const origin = vi.hoisted(() => ({ url: '' }));
vi.mock('../../shared/session/origin', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../shared/session/origin')>();
  return { ...real, apiOrigin: () => origin.url, apiUrl: (path: string) => origin.url + path };
});
const { server } = withFakeServer(origin);
const base = () => server().url;
const ctl = (path: string, body?: unknown) => control(base(), path, body);

let toast: ReturnType<typeof vi.fn<(m: string, t?: string) => void>>;
beforeEach(async () => {
  await ctl('/__fixture/reset', { seed: 'demo' });
  toast = vi.fn();
});
afterEach(async () => {
  await cleanup();
  clearSession();
});

async function openTab() {
  await renderSignedIn(base(), '13800000001', <IncomeTab showToast={toast} />);
  await settle(
    () =>
      allByTestId('income-order').length > 0 &&
      !!byTestId('income-summary') &&
      allByTestId('income-ledger-entry').length > 0,
  );
}
const tab = () => byTestId('income-tab')!;

describe('the income tab', () => {
  it('shows the summary, balances, orders with their chips and price, and the coin ledger', async () => {
    await openTab();
    expect(textOf('income-summary')).toContain('今日收入 800 金币');
    expect(textOf('income-balance')).toContain('累计总收入 20000 金币 · 冻结 0 金币 · 灵石余额 1280 灵石');
    const [settled, pending] = allByTestId('income-order').map((r) => r.textContent);
    expect(settled).toContain('订单号：#31 已入账');
    expect(settled).toContain('陪玩 · 英雄联盟 · 订单金额 1000 灵石');
    expect(pending).toContain('下单用户：未知用户');
    expect(pending).toContain('订单金额 ¥75.00');
    expect(allByTestId('income-ledger-entry')[0]!.textContent).toContain('订单结算到账+800');
  });

  it('a filter change loads page 1 with its status; a slow older reply is dropped', async () => {
    await openTab();
    await ctl('/__fixture/delay', { path: '/api/v1/worker/income/orders', ms: 300 });
    await click(button(tab(), '已入账'));
    await ctl('/__fixture/delay', { path: '/api/v1/worker/income/orders', ms: 0 });
    await click(button(tab(), '待结算'));
    await settle(() => allByTestId('income-order').length === 1);
    await settle(undefined, 500);
    expect(allByTestId('income-order').map((r) => r.textContent)).toEqual([expect.stringContaining('#32')]);
    const statuses = (await requests(base(), 'GET', '/api/v1/worker/income/orders')).map(
      (r) => r.query['status'] ?? 'all',
    );
    expect(statuses).toEqual(['all', 'settled', 'pending']);
  });

  it('a failed summary shows "加载失败" with "重试"', async () => {
    await ctl('/__fixture/fail', {
      path: '/api/v1/worker/income/summary',
      status: 500,
      body: { detail: '汇总不可用' },
      times: 1,
    });
    await renderSignedIn(base(), '13800000001', <IncomeTab showToast={toast} />);
    await settle(() => !!tab().querySelector('[role="alert"]'));
    expect(toast).toHaveBeenCalledWith('汇总不可用', 'error');
    await click(button(tab(), '重试'));
    await settle(() => !!byTestId('income-summary'));
    expect(textOf('income-summary')).toContain('累计收入 20000 金币');
  });

  it('an exchange toasts its result and reloads the balances and ledger', async () => {
    await openTab();
    await click(button(tab(), '兑换'));
    type(byTestId('exchange')!.querySelector('input'), '100');
    await click(button(byTestId('exchange')!, '确认兑换'));
    await settle(() => toast.mock.calls.length > 0);
    expect(toast).toHaveBeenCalledWith('兑换成功：100 金币 → 100 灵石', 'success');
    await settle(() => textOf('income-balance').includes('灵石余额 1380 灵石'));
    await settle(() => allByTestId('income-ledger-entry')[0]!.textContent!.includes('金币兑换-100'));
    expect(allByTestId('income-ledger-entry')[0]!.textContent).toContain('金币兑换-100');
    expect(textOf('income-balance')).toContain('灵石余额 1380 灵石');
  });
});
