// The home page and the newcomer offers against the fake API: the recommended partners with
// presence and pictures, the announcements, and the one newcomer order per account.
import { afterAll, beforeEach, describe, expect, inject, it } from 'vitest';
import type { BrowserContext } from 'playwright-core';
import { closeBrowser, fixture, openPage, type Harness } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

const PHONE = '13800000001';
const ready = (h: Harness) => h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
const toast = (h: Harness, text: string) => h.page.getByRole('status').filter({ hasText: text }).waitFor();
const api = (path: string, init: RequestInit = {}) => fetch(`${inject('apiUrl')}${path}`, init);

/** The list the fake API answers, with the second partner's avatar and banner taken away and a
 *  photo given instead. */
// Routed before the page loads: its first list is asked for during the first render.
async function photoOnlySecond(context: BrowserContext, apiUrl: string): Promise<void> {
  await context.route(`${apiUrl}/api/v1/partner/profiles?*`, async (route) => {
    const reply = await route.fetch();
    const body = (await reply.json()) as { items: Array<Record<string, unknown>> };
    Object.assign(body.items[1]!, {
      avatar_url: null,
      banner_url: null,
      photos: ['/photos/only.png', '/photos/later.png'],
    });
    Object.assign(body.items[2]!, { avatar_url: '/photos/missing.png', banner_url: null, photos: [] });
    await route.fulfill({ response: reply, body: JSON.stringify(body) });
  });
  await context.route(`${apiUrl}/photos/**`, (route) =>
    route.request().url().endsWith('/missing.png')
      ? route.fulfill({ status: 404, body: '' })
      : route.fulfill({ contentType: 'image/png', body: PIXEL }),
  );
}
const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

describe('home page', () => {
  it('shows 12 recommended partners with presence, pictures and order buttons, and the announcements', async () => {
    const h = await openPage('main', { session: PHONE, prepare: photoOnlySecond });
    await ready(h);
    const cards = h.page.getByTestId('home-card');
    await cards.nth(11).waitFor();
    expect(await cards.count()).toBe(12);
    const q = (await h.apiRequests('/api/v1/partner/profiles'))[0]!['query'] as Record<string, string>;
    expect([q['sort_by'], q['page'], q['page_size']]).toEqual(['recommend', '1', '12']);

    const busyCard = h.page.locator('[data-testid="home-card"][data-presence="忙碌"]').first();

    await expect.poll(() => busyCard.getByRole('button', { name: '去下单' }).isDisabled()).toBe(true);
    expect(await busyCard.getAttribute('class')).toContain('hm-card-dim');
    const online = h.page.locator('[data-testid="home-card"][data-presence="在线"]').first();
    expect(await online.getByRole('button', { name: '去下单' }).isDisabled()).toBe(false);
    // The photo-only partner shows the first photo; a picture that fails falls back to the default once.
    expect(await cards.nth(1).locator('.hm-card-pic').getAttribute('src')).toBe(`${h.apiUrl}/photos/only.png`);
    await expect.poll(() => cards.nth(2).locator('.hm-card-pic').getAttribute('src')).toBe('/default-user-avatar.jpg');

    const notices = h.page.getByRole('region', { name: '公告' }).locator('.hm-notice');
    await notices.first().waitFor();
    expect(await notices.allInnerTexts()).toEqual(['维护通知\n10-01', '国庆双倍灵石\n09-30', '平台规则更新\n09-28']);
    await h.shot('home');

    // Enter on a card opens the partner's profile on the partner page.
    await online.focus();
    await h.page.keyboard.press('Enter');
    await h.page.locator('[data-page-root="partner"]').waitFor();
    await h.close();
  });

  it('"去下单" opens the place-order dialog over the home page', async () => {
    const h = await openPage('main', { session: PHONE });
    await ready(h);
    const online = h.page.locator('[data-testid="home-card"][data-presence="在线"]').first();
    await online.getByRole('button', { name: '去下单' }).click();
    const dialog = h.page.getByRole('dialog', { name: '确认下单' });
    await dialog.waitFor();
    expect(await h.page.locator('[data-page-root="partner"]').count()).toBe(0);
    await dialog.getByRole('button', { name: '再想想' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await h.page.getByTestId('home-card').count()).toBe(12);
    await h.close();
  });

  it('failing recommendations toast once and leave the empty text; announcements fail silently', async () => {
    await fixture('/__fixture/fail', { path: '/api/v1/partner/profiles', status: 500 });
    await fixture('/__fixture/fail', { path: '/api/v1/announcements', status: 500 });
    const h = await openPage('main', { session: PHONE });
    await ready(h);
    await toast(h, '推荐陪玩加载失败');
    await h.page.getByText('暂时没有可推荐的陪玩，去「陪玩」看看 ›').waitFor();
    await h.page.getByText('暂无公告').waitFor();
    expect(await h.page.getByRole('status').filter({ hasText: '公告' }).count()).toBe(0);
    await h.close();
  });
});

const card = (h: Harness, game: string) => h.page.locator(`[data-testid="newcomer-card"][data-game="${game}"]`);
const buttons = (h: Harness) => h.page.getByTestId('newcomer-card').getByRole('button').allInnerTexts();

async function openNewcomer(): Promise<Harness> {
  const h = await openPage('main', { session: PHONE });
  await ready(h);
  await h.page.getByRole('button', { name: '新人特惠', exact: true }).click();
  await card(h, '英雄联盟').waitFor();
  return h;
}

describe('newcomer page', () => {
  it('a double click on "确认下单" posts one order; the success panel and the used state follow', async () => {
    const h = await openNewcomer();
    expect(await h.page.getByTestId('newcomer-usage').innerText()).toBe('新人资格可用 · 还没下过新人特惠单');
    expect(await buttons(h)).toEqual(['立即下单', '立即下单', '立即下单']);
    await h.shot('newcomer');

    await card(h, '英雄联盟').getByRole('button', { name: '立即下单' }).click();
    const dialog = h.page.getByRole('dialog', { name: '英雄联盟 · 新人特惠' });
    await dialog.getByRole('button', { name: '黄金陪玩 50 灵石/时' }).click();
    expect(await dialog.getByTestId('newcomer-summary').innerText()).toContain('黄金');
    await h.shot('newcomer-dialog');

    await fixture('/__fixture/delay', { method: 'POST', path: '/api/v1/order/newcomer', ms: 400 });
    await dialog.getByRole('button', { name: '确认下单' }).dblclick();
    await dialog.getByRole('button', { name: '提交中…' }).waitFor();
    await h.page.keyboard.press('Escape'); // not while submitting
    const done = h.page.getByRole('dialog', { name: '下单成功' });
    await done.waitFor();
    const posts = (await h.apiRequests('/api/v1/order/newcomer')).filter((r) => r['method'] === 'POST');
    expect(posts.map((r) => r['body'])).toEqual([{ game: '英雄联盟', tier: 'gold', required_gender: '' }]);
    expect(await done.innerText()).toContain('黄金 · 1 小时');
    expect(await done.getByTestId('newcomer-order-id').innerText()).toBe('7101');
    await done.getByRole('button', { name: '知道了' }).click();
    await toast(h, '新人特惠单已提交 · 全站资格已用完');
    expect(await buttons(h)).toEqual(['已下单', '新人资格已用完', '新人资格已用完']);
    await h.page.getByTestId('newcomer-usage').filter({ hasText: '新人资格已使用 · 订单号 7101' }).waitFor();

    // A fresh opening reads the used state from the server.
    await h.close();
    const again = await openNewcomer();
    await again.page.getByTestId('newcomer-usage').filter({ hasText: '新人资格已使用 · 订单号 7101' }).waitFor();
    expect(await buttons(again)).toEqual(['已下单', '新人资格已用完', '新人资格已用完']);
    expect(await card(again, '英雄联盟').innerText()).toContain('本单已提交 · 等陪玩接单');
    await again.close();
  });

  it('an offer used elsewhere answers "NEWCOMER_ALREADY_USED": its text, a reload, no card picked by the refusal', async () => {
    const h = await openNewcomer();
    await card(h, '永劫无间').getByRole('button', { name: '立即下单' }).click();
    const dialog = h.page.getByRole('dialog', { name: '永劫无间 · 新人特惠' });
    expect(await dialog.getByTestId('newcomer-summary').innerText()).toContain('30万');

    const { token } = (await fixture('/__fixture/token', { phone: PHONE })) as { token: string };
    const elsewhere = await api('/api/v1/order/newcomer', {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ game: '无畏契约', tier: 'std', required_gender: '' }),
    });
    expect(elsewhere.status).toBe(200);

    await dialog.getByRole('button', { name: '确认下单' }).click();
    await toast(h, '新人资格已用完，每位用户限领一次');
    await h.page.getByTestId('newcomer-usage').filter({ hasText: '新人资格已使用 · 订单号 7101' }).waitFor();
    await h.page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await buttons(h)).toEqual(['新人资格已用完', '新人资格已用完', '已下单']);
    await h.close();
  });
});
