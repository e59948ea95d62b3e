// The wallet page, recharge and withdrawal against the fake API in a browser: the "#gold" opening,
// the payment code and its polling to a credited balance, the cashier frame rule, the withdrawal
// dialog. Screenshots: wallet-ledger, wallet, recharge-qr, recharge-alipay-http, withdraw.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness, WAIT_MS } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

const ready = (h: Harness) => h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
const toast = (h: Harness, text: string) =>
  h.page.getByRole('status').filter({ hasText: text }).waitFor({ timeout: WAIT_MS });

async function openWallet(): Promise<Harness> {
  const h = await openPage('main', { session: '13800000001', commands: { open_url: null } });
  await ready(h);
  await h.page.evaluate(() => {
    window.location.hash = '#gold';
  });
  await h.page.getByTestId('wallet-page').waitFor();
  return h;
}

/** The wallet with the ledger that "#gold" opens closed again. */
async function walletPage(): Promise<Harness> {
  const h = await openWallet();
  await h.page.getByRole('dialog', { name: '收支明细' }).getByText('订单结算到账').waitFor();
  await h.page.keyboard.press('Escape');
  await h.page.getByRole('dialog', { name: '收支明细' }).waitFor({ state: 'detached' });
  return h;
}

describe('wallet and recharge', () => {
  it('"#gold" opens the wallet on the coin ledger; the page shows the server balances', async () => {
    const h = await openWallet();
    const ledger = h.page.getByRole('dialog', { name: '收支明细' });
    await ledger.getByText('订单结算到账').waitFor();
    await h.shot('wallet-ledger');
    await h.page.keyboard.press('Escape');
    await ledger.waitFor({ state: 'detached' });
    await h.page.getByTestId('coin-available').filter({ hasText: '12345' }).waitFor();
    expect(await h.page.getByTestId('coin-line').textContent()).toBe('待结算 600 · 冻结 0');
    await h.shot('wallet');
    await h.close();
  });

  it('a native recharge shows its QR code; once the server says paid the balance is read again', async () => {
    const h = await walletPage();
    await h.page.getByTestId('stone-card').getByRole('button', { name: '去充值' }).click();
    const dlg = h.page.getByRole('dialog', { name: '灵石购买' });
    await dlg.getByTestId('recharge-package').filter({ hasText: '灵石 300' }).click();
    await dlg.getByTestId('recharge-submit').filter({ hasText: '立即支付 ¥30' }).click();
    const img = dlg.getByRole('img', { name: '微信支付二维码' });
    await expect.poll(() => img.evaluate((el) => (el as HTMLImageElement).naturalWidth)).toBeGreaterThan(0);
    await h.shot('recharge-qr');
    const no = ((await dlg.getByText(/^订单号 /).textContent()) ?? '').replace('订单号 ', '');
    await fixture(`/fake-pay/${encodeURIComponent(no)}`, { status: 'paid' });
    await toast(h, '已到账 300 灵石');
    await dlg.waitFor({ state: 'detached' });
    await h.page.getByTestId('stone-balance').filter({ hasText: '1,580' }).waitFor();
    await h.close();
  });

  it('an alipay cashier over http is neither framed nor opened', async () => {
    const h = await walletPage();
    // The framed https case is a unit test: the harness's start scripts also run in a sub-frame,
    // where reading the stored session fails as a page error.
    for (const mode of ['http'] as const) {
      await fixture('/fake-pay-mode', { mode });
      await h.page.getByTestId('stone-card').getByRole('button', { name: '去充值' }).click();
      const dlg = h.page.getByRole('dialog', { name: '灵石购买' });
      await dlg.getByRole('button', { name: '支付宝支付' }).click();
      await dlg.getByTestId('recharge-package').first().click();
      await dlg.getByTestId('recharge-submit').click();
      await dlg.getByTestId('payment-qr').waitFor();
      expect(await dlg.locator('iframe[title="支付宝收银台"]').count()).toBe(0);
      await dlg.getByRole('button', { name: '在浏览器中打开' }).click();
      await toast(h, '打开浏览器失败');
      expect(await h.bridgeCalls('open_url')).toEqual([]);
      await h.shot('recharge-alipay-http');
      await dlg.getByRole('button', { name: '关闭' }).click();
      await dlg.waitFor({ state: 'detached' });
    }
    await h.close();
  });

  it('the withdrawal dialog previews the server tax and submits to the chosen card', async () => {
    const h = await walletPage();
    await h.page.getByTestId('coin-card').getByRole('button', { name: '去提现' }).click();
    const dlg = h.page.getByRole('dialog', { name: '提现' });
    await dlg.getByTestId('bank-card').first().waitFor();
    await dlg.getByRole('textbox', { name: '提现金额' }).fill('1000');
    await dlg.getByTestId('withdraw-preview').filter({ hasText: '预计到手 9800 金币（¥980）' }).waitFor();
    await h.shot('withdraw');
    await dlg.getByRole('button', { name: '提交提现申请' }).click();
    await toast(h, '提现申请已提交，财务审核通过后打款');
    await dlg.getByTestId('withdraw-record').filter({ hasText: '待审核' }).waitFor();
    await h.page.keyboard.press('Escape');
    await h.page.getByTestId('coin-available').filter({ hasText: '2345' }).waitFor();
    await h.close();
  });
});
