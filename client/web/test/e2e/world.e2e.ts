// The demo world as a new user meets it, in a browser: an order placed in the market shows first
// in "我的订单" and is taken by its partner; its payment and a recharge the mock channel pays move
// the one balance that the order dialog, the wallet, the personal center and the AI page all show.
// The fake's clock is moved by the test (POST /__fixture/clock), never waited for.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'demo' });
});
afterAll(closeBrowser);

const agent = {
  id: 'a1',
  name: '小七',
  nickname: '',
  avatar: '',
  personality: '爱笑',
  preset_id: 'custom',
  voice_id: 'longanxiaoxin',
  created_at: '2026-01-01 00:00:00',
  updated_at: '2026-01-01 00:00:00',
};
const nav = (h: Harness, name: string) =>
  h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name, exact: true }).click();
const card = (h: Harness, name: string) =>
  h.page.locator('.mk-card').filter({ has: h.page.locator('.mk-card-name', { hasText: new RegExp(`^${name}$`) }) });
const orderDialog = (h: Harness) => h.page.getByRole('dialog', { name: /确认下单|下单成功/ });
const advance = (ms: number) => fixture('/__fixture/clock', { advance_ms: ms });

async function open(): Promise<Harness> {
  const seed = `(globalThis.__velqFakeAgents ??= { agents: [], messages: [], nextId: 1 }).agents.push(${JSON.stringify(agent)});`;
  const h = await openPage('main', {
    session: '13800000001',
    beforeLoad: seed,
    commands: { open_url: null, open_voice_window: null },
  });
  h.page.setDefaultTimeout(8000);
  await h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
  return h;
}

/** The balance on every page that shows one: the order dialog, the personal center, the wallet and the AI chat. */
async function balanceEverywhere(h: Harness, n: number) {
  const shown = n.toLocaleString('en-US');
  await nav(h, '陪玩');
  await card(h, '阿北').getByRole('button', { name: '去下单' }).click();
  await orderDialog(h)
    .getByTestId('po-balance')
    .filter({ hasText: new RegExp(`^\\s*${n}\\b`) })
    .waitFor();
  await h.page.keyboard.press('Escape');
  await orderDialog(h).waitFor({ state: 'detached' });

  await nav(h, '个人中心');
  await h.page.getByTestId('me-stone-card').locator('.me-amount').filter({ hasText: shown }).waitFor();
  await h.page.getByTestId('me-stone-card').getByRole('button', { name: '去充值' }).click();
  await h.page
    .getByTestId('stone-balance')
    .filter({ hasText: new RegExp(`^${shown}$`) })
    .waitFor();

  await nav(h, 'AI陪伴');
  await h.page.locator('[data-id="a1"]').getByRole('button', { name: '开始对话' }).click();
  await h.page
    .getByTestId('quota-bar')
    .filter({ hasText: `灵石余额 ${n} 灵石` })
    .waitFor();
}

describe('one world', () => {
  it('a placed order comes first in "我的订单" and is accepted; a mock recharge is paid; every page shows the same balance', async () => {
    const h = await open();
    await balanceEverywhere(h, 1280);

    // 小满, one match for 590.
    await nav(h, '陪玩');
    await card(h, '小满').getByRole('button', { name: '去下单' }).click();
    const d = orderDialog(h);
    await d.getByRole('button', { name: '1', exact: true }).click();
    await d.getByTestId('po-submit').filter({ hasText: '确认下单 590 灵石' }).click();
    await d.getByText('已下单成功').waitFor();
    const summary = (await d.getByTestId('po-summary').textContent()) ?? '';
    const id = Number(/订单号 #(\d+)/.exec(summary)?.[1]);
    await d.waitFor({ state: 'detached' });

    await nav(h, '个人中心');
    await h.page.locator('[data-profile-tab="orders"]').click();
    const orders = h.page.getByTestId('me-orders').locator('[data-order]');
    await orders
      .first()
      .and(h.page.locator(`[data-order="${id}"][data-status="pending"]`))
      .waitFor();
    const ids = (await orders.evaluateAll((els) => els.map((e) => Number(e.getAttribute('data-order'))))) as number[];
    expect(ids).toEqual([...ids].sort((a, b) => b - a));
    // The partner takes it a few seconds later, and the list hears of it.
    await advance(3000);
    await h.page.locator(`[data-order="${id}"][data-status="in_progress"]`).waitFor();
    await h.shot('world-orders');

    await balanceEverywhere(h, 690);

    // A recharge of 300 by the mock WeChat code, paid by the fake channel 3 s after it was made.
    await nav(h, '个人中心');
    await h.page.getByTestId('me-stone-card').getByRole('button', { name: '去充值' }).click();
    await h.page.getByTestId('stone-card').getByRole('button', { name: '去充值' }).click();
    const dlg = h.page.getByRole('dialog', { name: '灵石购买' });
    await dlg.getByTestId('recharge-package').filter({ hasText: '灵石 300' }).click();
    await dlg.getByTestId('recharge-submit').filter({ hasText: '立即支付 ¥30' }).click();
    await dlg.getByRole('img', { name: '微信支付二维码' }).waitFor();
    await advance(3000);
    await dlg.getByRole('button', { name: '刷新支付状态（开发环境）' }).click();
    await h.page.getByRole('status').filter({ hasText: '已到账 300 灵石' }).waitFor();
    await dlg.waitFor({ state: 'detached' });

    await balanceEverywhere(h, 990);
    await h.close();
  });

  it('"考官入驻" in the account menu opens the examiner editor with the examiner\'s own form', async () => {
    const h = await open();
    await h.page.getByTestId('titlebar').locator('.shell-account-btn').click();
    await h.page.getByRole('menuitem', { name: '考官入驻' }).click();
    const form = h.page.getByTestId('examiner-form');
    await form.getByRole('heading', { name: '修改考官资料' }).waitFor();
    expect(await form.getByRole('textbox').first().inputValue()).toBe('星河考官');
    await form.getByRole('button', { name: '取消' }).click();
    await form.waitFor({ state: 'detached' });
    await h.close();
  });
});
