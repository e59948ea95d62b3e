// The partner market and the place-order dialog against the fake API: debounced loads, sorts,
// tier groups, the pager, the sample buttons under the `trial` flag, the visitor notice, and
// ordering with quotes, payment, a low balance and a retry.
import { afterAll, beforeEach, describe, expect, inject, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'demo' });
});
afterAll(closeBrowser);

const ready = (h: Harness) => h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
const toast = (h: Harness, text: string) => h.page.getByRole('status').filter({ hasText: text }).waitFor();
const clearLog = () => fetch(`${inject('apiUrl')}/__fixture/requests`, { method: 'DELETE' });
const card = (h: Harness, name: string) => h.page.locator('.mk-card').filter({ has: h.page.locator('.mk-card-name', { hasText: new RegExp(`^${name}$`) }) });
const dialog = (h: Harness) => h.page.getByRole('dialog', { name: /确认下单|下单成功/ });
const listQueries = async (h: Harness) =>
  (await h.apiRequests('/api/v1/partner/profiles')).filter((r) => r['method'] === 'GET').map((r) => r['query'] as Record<string, string>);

async function openMarket(session = '13800000001'): Promise<Harness> {
  const h = await openPage('main', { session });
  await ready(h);
  await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '陪玩', exact: true }).click();
  await card(h, '阿北').waitFor();
  return h;
}

describe('partner market', () => {
  it('debounces typing, keeps the sorts exclusive, groups by tier only when all have one, pages by 20', async () => {
    const h = await openMarket();
    expect(await h.page.locator('.mk-group-head').allTextContents()).toEqual(['精品推荐 3 人', '优质陪玩 4 人', '普通在线 4 人', '忙碌 4 人', '离线 5 人']);
    await h.page.getByTestId('market-position').filter({ hasText: '第1/3页' }).waitFor();
    await h.shot('market');

    await clearLog();
    await h.page.getByRole('searchbox', { name: '搜索陪玩' }).pressSequentially('woxyz', { delay: 40 });
    await h.page.getByText('该游戏暂时没有在线陪玩，看看别的吧～').waitFor();
    await h.page.waitForTimeout(400);
    expect((await listQueries(h)).map((q) => q['keyword'])).toEqual(['woxyz']);
    await h.page.getByRole('searchbox', { name: '搜索陪玩' }).fill('');
    await card(h, '阿北').waitFor();

    await clearLog();
    await h.page.getByRole('combobox', { name: '价格排序' }).selectOption({ label: '价格从低到高' });
    await h.page.waitForTimeout(400);
    await h.page.getByRole('combobox', { name: '单量排序' }).selectOption({ label: '接单数最多' });
    await h.page.waitForTimeout(400);
    const sorts = (await listQueries(h)).map((q) => q['sort_by']);
    expect(sorts).toEqual(['price_asc', 'orders']);
    expect(await h.page.getByRole('combobox', { name: '价格排序' }).inputValue()).toBe('');

    // Page 3 holds the one partner without a tier: one group without headers.
    await h.page.getByRole('button', { name: '下一页' }).click();
    await h.page.getByTestId('market-position').filter({ hasText: '第2/3页' }).waitFor();
    await h.page.getByRole('button', { name: '下一页' }).click();
    await h.page.getByTestId('market-position').filter({ hasText: '第3/3页' }).waitFor();
    await card(h, '无名').waitFor();
    expect(await h.page.locator('.mk-group-head').count()).toBe(0);
    expect(await h.page.getByRole('button', { name: '下一页' }).isDisabled()).toBe(true);

    // A filter change returns to page 1.
    await h.page.getByRole('button', { name: '永劫无间' }).click();
    await h.page.getByTestId('market-position').waitFor({ state: 'detached' });
    await card(h, '无名').waitFor();
    expect(await h.page.locator('.mk-card').count()).toBe(8);
    const last = (await listQueries(h)).at(-1)!;
    expect([last['game'], last['page'], last['sort_by']]).toEqual(['永劫无间', '1', 'orders']);
    expect(await h.page.locator('.mk-group-head').count()).toBe(0);
    await h.close();
  });

  it('the own card answers the visitor notice for order and chat; signed out, chat asks to log in', async () => {
    const h = await openMarket();
    await card(h, '星河').getByRole('button', { name: '去下单' }).click();
    await toast(h, '当前为访客视角预览，不能对自己操作');
    expect(await dialog(h).count()).toBe(0);
    await h.close();

    const out = await openPage('main');
    await ready(out);
    await out.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '陪玩', exact: true }).click();
    await card(out, '阿北').getByRole('button', { name: '聊一聊' }).click();
    await toast(out, '请先登录');
    await out.close();
  });

  it.each([
    [true, 1],
    [false, 0],
  ])('with trial %s the sample buttons show (%d on 阿北)', async (trial, count) => {
    await fixture('/__fixture/flags', { trial });
    const h = await openMarket();
    expect(await card(h, '阿北').getByRole('button', { name: '播放语音试听' }).count()).toBe(count);
    expect(await card(h, '月影').getByRole('button', { name: '播放语音试听' }).count()).toBe(0);
    await h.close();
  });

  it('an unavailable partner cannot be ordered from its card', async () => {
    const h = await openMarket();
    await expect.poll(() => card(h, '月影').getAttribute('class')).toContain('off');
    expect(await card(h, '月影').getByRole('button', { name: '去下单' }).isDisabled()).toBe(true);
    await h.close();
  });
});

describe('place-order dialog', () => {
  it('applies only the quote of the current request', async () => {
    const h = await openMarket();
    await h.page.route(`${h.apiUrl}/api/v1/order/quote`, async (route) => {
      const body = route.request().postData();
      if (route.request().method() === 'POST' && body && JSON.parse(body).quantity === 2) await new Promise((r) => setTimeout(r, 1500));
      await route.continue();
    });
    await card(h, '阿北').getByRole('button', { name: '去下单' }).click();
    const d = dialog(h);
    await d.getByTestId('po-submit').filter({ hasText: '确认下单 350 灵石' }).waitFor();
    await d.getByRole('button', { name: '2', exact: true }).click();
    await d.getByTestId('po-submit').filter({ hasText: '获取报价中...' }).waitFor();
    await d.getByRole('button', { name: '3', exact: true }).click();
    await d.getByTestId('po-submit').filter({ hasText: '确认下单 1050 灵石' }).waitFor();
    await h.page.waitForTimeout(1600);
    expect(await d.getByTestId('po-submit').textContent()).toBe('确认下单 1050 灵石');
    expect(await d.getByTestId('po-payable').textContent()).toBe('1050 灵石');
    await h.page.keyboard.press('Escape');
    await d.waitFor({ state: 'detached' });
    await h.close();
  });

  it('pays from the balance; a low balance keeps the order unpaid, offers recharge and a retry, and closing reports it', async () => {
    const h = await openMarket();
    // 小满: 590 per match; two matches spend 1180 of 1280, a link without a platform goes as "other".
    await card(h, '小满').getByRole('button', { name: '去下单' }).click();
    let d = dialog(h);
    await d.getByRole('button', { name: '2', exact: true }).click();
    await d.getByRole('textbox', { name: '语音房链接' }).fill('  https://oopz.cn/r/1  ');
    await d.getByTestId('po-submit').filter({ hasText: '确认下单 1180 灵石' }).waitFor();
    await clearLog();
    await d.getByTestId('po-submit').dblclick();
    await d.getByText('已下单成功').waitFor();
    await d.getByTestId('po-summary').filter({ hasText: '订单号 #5001 · 2 局 · 1180 灵石' }).waitFor();
    await d.getByText('语音房链接已附上 · 陪玩可见').waitFor();
    await h.shot('place-order-success');
    const creates = (await h.apiRequests('/api/v1/order/create')).filter((r) => r['method'] === 'POST');
    expect(creates.map((r) => r['body'])).toEqual([{ partner_id: 3, price_type: 'match', quantity: 2, customer_markup_stones: 0, voice_room_platform: 'other', voice_room_url: 'https://oopz.cn/r/1' }]);
    // The success view reports the order after 1.2 s; the dialog closes and the list reloads.
    await d.waitFor({ state: 'detached' });
    await expect.poll(async () => (await listQueries(h)).length).toBeGreaterThan(0);

    // 阿北 at 350 with 100 left: created, not paid.
    await card(h, '阿北').getByRole('button', { name: '去下单' }).click();
    d = dialog(h);
    await d.getByTestId('po-balance').filter({ hasText: '100' }).waitFor();
    await d.getByTestId('po-submit').filter({ hasText: '确认下单 350 灵石' }).click();
    await d.getByRole('alert').filter({ hasText: '灵石不足，还需 250 灵石' }).waitFor();
    await d.getByText('订单 #5002 已发布但尚未付款', { exact: false }).waitFor();
    await h.shot('place-order-payment-failed');
    await d.getByRole('button', { name: '去充值' }).click();
    await h.page.getByTestId('recharge').waitFor();
    await h.page.keyboard.press('Escape');
    await h.page.getByTestId('recharge').waitFor({ state: 'detached' });
    await d.getByTestId('po-retry').filter({ hasText: '重试支付 350 灵石' }).click();
    await d.getByRole('alert').filter({ hasText: '灵石不足，还需 250 灵石' }).waitFor();
    expect((await h.apiRequests('/api/v1/order/:id/pay')).filter((r) => r['method'] === 'POST').map((r) => r['path'])).toEqual([
      '/api/v1/order/5001/pay',
      '/api/v1/order/5002/pay',
      '/api/v1/order/5002/pay',
    ]);
    await clearLog();
    await d.getByRole('button', { name: '再想想' }).click();
    await d.waitFor({ state: 'detached' });
    await expect.poll(async () => (await listQueries(h)).length).toBe(1);
    await h.close();
  });

  it('guarantee mode quotes the tier without markup', async () => {
    const h = await openMarket();
    await h.page.getByRole('button', { name: '三角洲行动' }).click();
    await card(h, '小满').getByRole('button', { name: '去下单' }).click();
    const d = dialog(h);
    await d.getByLabel('客户加价（可选）', { exact: false }).fill('5');
    await d.getByText('加价需填 0（不加价）或 10~1000000 灵石').waitFor();
    await d.getByRole('button', { name: '保底' }).click();
    await d.getByRole('button', { name: '保 10 万哈夫币' }).click();
    await d.getByTestId('po-submit').filter({ hasText: '确认下单 600 灵石' }).waitFor();
    expect(await d.getByLabel('客户加价（可选）', { exact: false }).count()).toBe(0);
    await h.shot('place-order-guarantee');
    await clearLog();
    await d.getByTestId('po-submit').click();
    await d.getByText('已下单成功').waitFor();
    const create = (await h.apiRequests('/api/v1/order/create')).find((r) => r['method'] === 'POST')!;
    expect(create['body']).toEqual({ partner_id: 3, price_type: 'guarantee', quantity: 10, game: '三角洲行动' });
    await h.close();
  });
});
