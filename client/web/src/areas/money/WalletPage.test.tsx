// The wallet page and its ledger, recharge-order and exchange dialogs against the fake API.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearSession } from '../../shared/session';
import type { AppStore } from '../../shared/store';
import { button, cleanup, click, key } from '../../test-util/render';
import {
  allByTestId,
  byTestId,
  control,
  renderSignedIn,
  requestCount,
  requests,
  settle,
  textOf,
  type,
  withFakeServer,
} from './testHarness';
import WalletPage from './WalletPage';

const origin = vi.hoisted(() => ({ url: '' }));
vi.mock('../../shared/session/origin', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../shared/session/origin')>();
  return { ...real, apiOrigin: () => origin.url, apiUrl: (path: string) => origin.url + path };
});
const { server } = withFakeServer(origin);
const base = () => server().url;
const ctl = (path: string, body?: unknown) => control(base(), path, body);

let store: AppStore;
beforeEach(async () => {
  await ctl('/__fixture/reset', { seed: 'demo' });
});
afterEach(async () => {
  await cleanup();
  clearSession();
});

async function openWallet(params = {}) {
  store = await renderSignedIn(base(), '13800000001', <WalletPage params={params} />);
  await settle(() => textOf('coin-available') !== '--');
}
const page = () => byTestId('wallet-page')!;

describe('the wallet page', () => {
  it('shows "--" until the balance arrives, then the server figures', async () => {
    await ctl('/__fixture/delay', { path: '/api/v1/currency/balance', ms: 300 });
    store = await renderSignedIn(base(), '13800000001', <WalletPage params={{}} />);
    expect(textOf('stone-balance')).toBe('--');
    expect(textOf('coin-line')).toBe('待结算 -- · 冻结 --');
    expect(button(page(), '刷新中…')?.disabled).toBe(true);
    await settle(() => textOf('coin-available') !== '--');
    expect(textOf('stone-balance')).toBe('1,280');
    expect(textOf('coin-available')).toBe('12345');
  });

  it.each([
    [0, '待结算 600 · 冻结 0'],
    [12.5, '待结算 600 · 冻结 0 · 欠款 12.5'],
  ])('a coin debt of %s', async (debt, line) => {
    await ctl('/__fixture/fail', {
      path: '/api/v1/currency/balance',
      status: 200,
      body: { stone_balance: 1234567.9, coin_available: 1.005, coin_pending: 600, coin_frozen: 0, coin_debt: debt },
    });
    await openWallet();
    expect(textOf('coin-line')).toBe(line);
    expect(textOf('stone-balance')).toBe('1,234,567');
  });

  it('a failed balance shows its message with "重试", which loads again', async () => {
    await ctl('/__fixture/fail', {
      path: '/api/v1/currency/balance',
      status: 500,
      body: { detail: '余额服务不可用' },
      times: 1,
    });
    store = await renderSignedIn(base(), '13800000001', <WalletPage params={{}} />);
    await settle(() => !!page().querySelector('[role="alert"]'));
    expect(page().querySelector('[role="alert"]')?.textContent).toContain('余额服务不可用');
    await click(button(page(), '重试'));
    await settle(() => textOf('coin-available') !== '--');
    expect(textOf('coin-available')).toBe('12345');
  });

  it('"去充值" opens the shell recharge dialog; its closing reloads the balance', async () => {
    await openWallet();
    await click(button(byTestId('stone-card')!, '去充值'));
    expect(store.getState().ui.rechargeOpen).toBe(true);
    const before = (await requests(base(), 'GET', '/api/v1/currency/balance')).length;
    await settle();
    expect((await requests(base(), 'GET', '/api/v1/currency/balance')).length).toBe(before);
    store.getState().actions.ui.closeRecharge();
    expect(await requestCount(base(), 'GET', '/api/v1/currency/balance', before + 1)).toBe(before + 1);
  });
});

describe('the ledger dialog', () => {
  it('opens on the asked currency from the page parameters; entries show the reason, sign and balance', async () => {
    await openWallet({ currency: 'stone', records: true });
    await settle(() => allByTestId('ledger-entry').length > 0);
    const rows = allByTestId('ledger-entry').map((r) => r.textContent);
    expect(rows[0]).toContain('订单托管');
    expect(rows[0]).toContain('-300 灵石');
    expect(rows[1]).toContain('兑换到账');
    expect(rows[1]).toContain('+760 灵石');
    expect(rows[3]).toContain('充值到账');
    expect(rows[3]).toContain('+1000 灵石');
    expect(textOf('ledger-sums')).toBe('收入 1760 灵石支出 480 灵石');
    await key(byTestId('ledger')!, 'Escape');
    expect(byTestId('ledger')).toBeNull();
  });

  it('a zero change is "+" and green; a page size of 0 is one page; a filter goes back to page 1', async () => {
    await ctl('/__fixture/fail', {
      path: '/api/v1/currency/records',
      status: 200,
      times: 1,
      body: {
        items: [{ id: 9, reason: 'mystery_code', delta: 0, balance_after: 5, created_at: '2026-01-12T10:00:00Z' }],
        total: 45,
        page: 1,
        page_size: 0,
        sum_in: 0,
        sum_out: 0,
      },
    });
    await openWallet();
    await click(button(byTestId('coin-card')!, '查看明细'));
    await settle(() => allByTestId('ledger-entry').length > 0);
    const entry = allByTestId('ledger-entry')[0]!;
    expect(entry.textContent).toContain('mystery_code');
    expect(entry.querySelector('.money-plus')?.textContent).toBe('+0 金币');
    expect(byTestId('ledger')!.textContent).toContain('第1 / 1页');

    await ctl('/__fixture/fail', {
      path: '/api/v1/currency/records',
      status: 200,
      times: 1,
      body: { items: [], total: 45, page: 1, page_size: 20 },
    });
    await click(button(byTestId('ledger')!, '收入'));
    await settle(() => byTestId('ledger')!.textContent!.includes('第1 / 3页'));
    await click(button(byTestId('ledger')!, '下一页'));
    await settle(() => byTestId('ledger')!.textContent!.includes('第2 / 3页'));
    await click(button(byTestId('ledger')!, '支出'));
    await settle(() => byTestId('ledger')!.textContent!.includes('第1 /'));
    const last = (await requests(base(), 'GET', '/api/v1/currency/records')).at(-1)!;
    expect(last.query).toMatchObject({ currency: 'coin', direction: 'out', page: '1' });
    expect(byTestId('ledger-body')!.textContent).toBe('该筛选下暂无记录');
  });

  it('a failure shows "加载失败" with the message; "重试" loads the same page', async () => {
    await openWallet();
    await ctl('/__fixture/fail', {
      path: '/api/v1/currency/records',
      status: 503,
      body: { detail: '流水暂不可用' },
      times: 1,
    });
    await click(button(byTestId('coin-card')!, '查看明细'));
    await settle(() => byTestId('ledger-body')!.textContent!.includes('加载失败'));
    expect(byTestId('ledger-body')!.textContent).toContain('流水暂不可用');
    await click(button(byTestId('ledger-body')!, '重试'));
    await settle(() => allByTestId('ledger-entry').length > 0);
    expect(allByTestId('ledger-entry')[0]!.textContent).toContain('订单结算到账');
  });
});

describe('recharge orders', () => {
  it('lists the orders; a confirmed cancel replaces the row with the returned order', async () => {
    await openWallet();
    await click(button(byTestId('stone-card')!, '充值订单'));
    await settle(() => allByTestId('recharge-order').length === 3);
    const [pending, paid, member] = allByTestId('recharge-order');
    expect(pending!.textContent).toContain('待支付');
    expect(pending!.textContent).toContain('+60 灵石');
    expect(paid!.textContent).toContain('¥98.00');
    expect(member!.textContent).toContain('AI 月度会员');
    expect(member!.textContent).toContain('300 灵石');
    expect(member!.textContent).not.toContain('+300');

    await click(button(pending!, '取消订单'));
    // Escape belongs to the confirmation while it shows.
    await key(document.querySelector('[aria-labelledby="confirm-dialog-title"]')!, 'Escape');
    expect(byTestId('recharge-orders')).not.toBeNull();
    expect((await requests(base(), 'PUT', '/api/v1/recharge/orders/71/cancel')).length).toBe(0);

    await click(button(pending!, '取消订单'));
    await click(button(document.querySelector('[aria-labelledby="confirm-dialog-title"]')!, '取消订单'));
    await settle(() => !allByTestId('recharge-order')[0]!.textContent!.includes('待支付'));
    const row = allByTestId('recharge-order')[0]!;
    expect(row.textContent).toContain('已取消');
    expect(button(row, '取消订单')).toBeNull();
  });
});

describe('the exchange dialog', () => {
  it('an exchange shows the server result and the page reloads the balance', async () => {
    await openWallet();
    await click(button(byTestId('coin-card')!, '去兑换'));
    const dlg = byTestId('exchange')!;
    type(dlg.querySelector('input'), '1.5');
    await click(button(dlg, '确认兑换'));
    expect(dlg.querySelector('[role="alert"]')?.textContent).toBe('请输入整数金币');
    type(dlg.querySelector('input'), '345');
    expect(dlg.textContent).toContain('预计到账 345 金币 → 345 灵石');
    await click(button(dlg, '确认兑换'));
    await settle(() => !!byTestId('exchange-result'));
    expect(textOf('exchange-result')).toBe('兑换成功：345 金币 → 345 灵石当前余额：12000 金币 · 1625 灵石');
    await settle(() => textOf('coin-available') === '12000');
    expect(textOf('stone-balance')).toBe('1,625');
  });

  it.each([
    ['EXCHANGE_LIMIT_EXCEEDED', '兑换次数或金额超出限制（单次最少 1 金币 · 单日最多 20 次 · 单日累计上限 10000 元）'],
    ['INSUFFICIENT_COIN_BALANCE', '金币不足'],
    ['OTHER', '服务繁忙'],
  ])('a refusal with %s reads %j in the dialog and the toast', async (code, text) => {
    await openWallet();
    await ctl('/__fixture/fail', {
      path: '/api/v1/currency/exchange',
      status: 400,
      body: { detail: '服务繁忙', code },
    });
    await click(button(byTestId('coin-card')!, '去兑换'));
    const dlg = byTestId('exchange')!;
    type(dlg.querySelector('input'), '10');
    await click(button(dlg, '确认兑换'));
    await settle(() => !!dlg.querySelector('[role="alert"]'));
    expect(dlg.querySelector('[role="alert"]')?.textContent).toBe(text);
    expect(store.getState().ui).toMatchObject({ toastMessage: text, toastType: 'error' });
  });
});
