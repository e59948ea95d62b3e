// The partner market and the place-order dialog against the fake API: debounced loads, sorts,
// tier groups, the pager, the sample buttons under the `trial` flag, the visitor notice, and
// ordering with quotes, payment, a low balance and a retry.
import { afterAll, beforeEach, describe, expect, inject, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

const ready = (h: Harness) => h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
const toast = (h: Harness, text: string) => h.page.getByRole('status').filter({ hasText: text }).waitFor();
const clearLog = () => fetch(`${inject('apiUrl')}/__fixture/requests`, { method: 'DELETE' });
const card = (h: Harness, name: string) =>
  h.page.locator('.mk-card').filter({ has: h.page.locator('.mk-card-name', { hasText: new RegExp(`^${name}$`) }) });
const dialog = (h: Harness) => h.page.getByRole('dialog', { name: /确认下单|下单成功/ });
const listQueries = async (h: Harness) =>
  (await h.apiRequests('/api/v1/partner/profiles'))
    .filter((r) => r['method'] === 'GET')
    .map((r) => r['query'] as Record<string, string>);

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
    expect(await h.page.locator('.mk-group-head').allTextContents()).toEqual([
      '精品推荐 3 人',
      '优质陪玩 4 人',
      '普通在线 4 人',
      '忙碌 4 人',
      '离线 5 人',
    ]);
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
    await out.page
      .getByRole('navigation', { name: '主导航' })
      .getByRole('button', { name: '陪玩', exact: true })
      .click();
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
      if (route.request().method() === 'POST' && body && JSON.parse(body).quantity === 2)
        await new Promise((r) => setTimeout(r, 1500));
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
    await d.getByTestId('po-summary').filter({ hasText: '订单号 #7101 · 2 局 · 1180 灵石' }).waitFor();
    await d.getByText('语音房链接已附上 · 陪玩可见').waitFor();
    await h.shot('place-order-success');
    const creates = (await h.apiRequests('/api/v1/order/create')).filter((r) => r['method'] === 'POST');
    expect(creates.map((r) => r['body'])).toEqual([
      {
        partner_id: 3,
        price_type: 'match',
        quantity: 2,
        customer_markup_stones: 0,
        voice_room_platform: 'other',
        voice_room_url: 'https://oopz.cn/r/1',
      },
    ]);
    // The success view reports the order after 1.2 s; the dialog closes and the list reloads.
    await d.waitFor({ state: 'detached' });
    await expect.poll(async () => (await listQueries(h)).length).toBeGreaterThan(0);

    // 阿北 at 350 with 100 left: created, not paid.
    await card(h, '阿北').getByRole('button', { name: '去下单' }).click();
    d = dialog(h);
    await d.getByTestId('po-balance').filter({ hasText: '100' }).waitFor();
    await d.getByTestId('po-submit').filter({ hasText: '确认下单 350 灵石' }).click();
    await d.getByRole('alert').filter({ hasText: '灵石不足，还需 250 灵石' }).waitFor();
    await d.getByText('订单 #7102 已发布但尚未付款', { exact: false }).waitFor();
    await h.shot('place-order-payment-failed');
    await d.getByRole('button', { name: '去充值' }).click();
    await h.page.getByTestId('recharge').waitFor();
    await h.page.keyboard.press('Escape');
    await h.page.getByTestId('recharge').waitFor({ state: 'detached' });
    await d.getByTestId('po-retry').filter({ hasText: '重试支付 350 灵石' }).click();
    await d.getByRole('alert').filter({ hasText: '灵石不足，还需 250 灵石' }).waitFor();
    expect(
      (await h.apiRequests('/api/v1/order/:id/pay')).filter((r) => r['method'] === 'POST').map((r) => r['path']),
    ).toEqual(['/api/v1/order/7101/pay', '/api/v1/order/7102/pay', '/api/v1/order/7102/pay']);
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

describe('partner profile view', () => {
  const view = (h: Harness) => h.page.getByRole('dialog', { name: '陪玩主页' });
  const openProfile = async (h: Harness, name: string) => {
    await card(h, name).locator('.mk-card-name').click();
    await view(h).waitFor();
  };
  const calls = async (h: Harness, path: string, method: string) =>
    (await h.apiRequests(path)).filter((r) => r['method'] === method).length;

  it('follows (a 409 reads as followed), blocks after confirmation, unblocks through the blacklist, closes the overlay first', async () => {
    const h = await openMarket();
    await openProfile(h, '阿北');
    const v = view(h);
    await v.getByText('用户评价（4）').waitFor();
    expect(await v.locator('.pf-review').count()).toBe(3);
    await v.getByTestId('pf-week').filter({ hasText: '近 7 天 · 5h' }).waitFor();
    await v.getByText('粉丝：1.2K').waitFor();
    await v.getByText('白羊座').waitFor();
    await h.shot('profile');

    await fixture('/__fixture/fail', {
      method: 'POST',
      path: '/api/v1/follow',
      status: 409,
      body: { detail: '已关注', code: 'ALREADY_FOLLOWING' },
      times: 1,
    });
    await v.getByRole('button', { name: '关注' }).click();
    await v.getByRole('button', { name: '已关注' }).waitFor();
    await toast(h, '已关注');

    await v.getByRole('button', { name: '拉黑' }).click();
    const confirm = h.page.getByRole('dialog', { name: '拉黑用户' });
    await confirm.getByText('确定拉黑该用户？拉黑后互相无法私聊与下单。').waitFor();
    await h.page.keyboard.press('Escape');
    await confirm.waitFor({ state: 'detached' });
    expect(await v.isVisible()).toBe(true);
    await v.getByRole('button', { name: '拉黑' }).click();
    await confirm.getByRole('button', { name: '拉黑' }).click();
    await v.getByRole('button', { name: '已拉黑' }).waitFor();

    // Reopened, the entry id is unknown: the blacklist is searched; an empty one answers the error.
    await h.page.keyboard.press('Escape');
    await v.waitFor({ state: 'detached' });
    await openProfile(h, '阿北');
    await v.getByRole('button', { name: '已拉黑' }).waitFor();
    await fixture('/__fixture/fail', {
      method: 'GET',
      path: '/api/v1/blacklist/my',
      status: 200,
      body: { items: [] },
      times: 1,
    });
    await v.getByRole('button', { name: '已拉黑' }).click();
    await toast(h, '未找到拉黑记录');
    await v.getByRole('button', { name: '已拉黑' }).click();
    await toast(h, '已解除拉黑');
    await v.getByRole('button', { name: '拉黑' }).waitFor();
    expect(await calls(h, '/api/v1/blacklist/remove/:id', 'DELETE')).toBe(1);

    await v.getByRole('button', { name: '查看全部 ›' }).click();
    const overlay = v.getByRole('region', { name: '用户评价' });
    await overlay.getByText('共 4 条').waitFor();
    await h.page.keyboard.press('Escape');
    await overlay.waitFor({ state: 'detached' });
    expect(await v.isVisible()).toBe(true);
    await h.page.keyboard.press('Escape');
    await v.waitFor({ state: 'detached' });
    await h.close();
  });

  it('in self-preview every action shows the visitor notice and sends nothing; the reviews still load', async () => {
    const h = await openMarket();
    await clearLog();
    await openProfile(h, '星河');
    const v = view(h);
    for (const name of ['关注', '拉黑', '聊一聊', '立即下单']) {
      await v.getByRole('button', { name, exact: true }).click();
      await toast(h, '当前为访客视角预览，不能对自己操作');
      await h.page
        .getByRole('status')
        .waitFor({ state: 'detached', timeout: 6000 })
        .catch(() => {});
    }
    expect(await h.page.getByRole('dialog', { name: '拉黑用户' }).count()).toBe(0);
    expect(await dialog(h).count()).toBe(0);
    const paths = (await h.apiRequests()).map((r) => `${r['method']} ${r['path']}`);
    expect(paths.filter((p) => /follow|blacklist|order/.test(p))).toEqual([]);
    expect(paths).toContain('GET /api/v1/review/partner/2');
    await h.close();
  }, 45_000);

  it('"保底下单" hands the tier over; the order dialog opens in guarantee mode on it', async () => {
    const h = await openMarket();
    await openProfile(h, '小满');
    const v = view(h);
    await v.getByRole('button', { name: '保底计费' }).click();
    await v.getByRole('button', { name: '600 灵石保 10 万' }).click();
    await clearLog();
    await v.getByRole('button', { name: '保底下单' }).click();
    const d = dialog(h);
    await d.getByTestId('po-submit').filter({ hasText: '确认下单 600 灵石' }).waitFor();
    expect(await d.getByRole('button', { name: '✓ 保 10 万哈夫币' }).getAttribute('aria-pressed')).toBe('true');
    const quote = (await h.apiRequests('/api/v1/order/quote')).find((r) => r['method'] === 'POST')!;
    expect(quote['body']).toEqual({
      partner_id: 3,
      partner_type: 'play',
      price_type: 'guarantee',
      quantity: 10,
      game: '三角洲行动',
    });
    await h.close();
  });

  it.each([
    [true, 'ID 已复制'],
    [false, '复制失败，请手动选择复制'],
  ])('copy ID with clipboard permission %s', async (granted, text) => {
    const h = await openPage('main', {
      session: '13800000001',
      ...(granted
        ? {}
        : {
            beforeLoad:
              'navigator.clipboard.writeText = () => Promise.reject(new DOMException("denied", "NotAllowedError"));',
          }),
    });
    if (granted) await h.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await ready(h);
    await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '陪玩', exact: true }).click();
    await openProfile(h, '阿北');
    await view(h).getByRole('button', { name: '复制' }).click();
    await toast(h, text);
    if (granted) expect(await h.page.evaluate(() => navigator.clipboard.readText())).toBe('2001');
    await h.close();
  });

  it('a refused autoplay waits for a click, then plays the sample', async () => {
    const h = await openPage('main', {
      session: '13800000001',
      beforeLoad: `
        window.__plays = [];
        let refused = false;
        HTMLMediaElement.prototype.play = function () {
          // Only the voice samples count (the order chime unlocks its audio on the first click).
          if (!this.src.includes('/samples/')) return Promise.resolve();
          if (!refused) { refused = true; window.__plays.push('refused'); return Promise.reject(new DOMException('gesture', 'NotAllowedError')); }
          window.__plays.push(this.src);
          return Promise.resolve();
        };`,
    });
    await ready(h);
    await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '陪玩', exact: true }).click();
    await openProfile(h, '阿北');
    await expect
      .poll(() => h.page.evaluate(() => (window as never as { __plays: string[] }).__plays))
      .toEqual(['refused']);
    await view(h).getByText('基本信息').click();
    await expect
      .poll(() => h.page.evaluate(() => (window as never as { __plays: string[] }).__plays))
      .toEqual(['refused', `${h.apiUrl}/samples/abei-lol.mp3`]);
    await view(h).getByRole('button', { name: '停止试音' }).waitFor();
    await h.close();
  });
});
