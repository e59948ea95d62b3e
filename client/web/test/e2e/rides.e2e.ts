// Ride orders and quick orders against the fake API in a browser: the hall's ride wall with its
// assembly view, the quick-order cards of the random tab and "我的顺风单". Screenshots: ride-wall,
// ride-assembly, ride-assembly-ended, hall-quick-cards, my-rides.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness, WAIT_MS } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

const toast = (h: Harness, text: string) =>
  h.page.getByRole('status').filter({ hasText: text }).waitFor({ timeout: WAIT_MS });
const gets = async (h: Harness, path: string) => (await h.apiRequests(path)).filter((r) => r.method === 'GET').length;

async function open(): Promise<Harness> {
  const h = await openPage('main', { session: '13800000001', commands: { open_url: null } });
  await h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
  return h;
}
async function openHall(): Promise<Harness> {
  const h = await open();
  await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '订单中心' }).click();
  await h.page.getByRole('tab', { name: '接单大厅' }).click();
  await h.page.getByTestId('order-hall').waitFor();
  return h;
}
async function openTail(): Promise<Harness> {
  const h = await openHall();
  await h.page.locator('[data-hall-tab="tail"]').filter({ hasText: '顺风单（3）' }).waitFor();
  await h.page.locator('[data-hall-tab="tail"]').click();
  await h.page.getByTestId('ride-tail').waitFor();
  return h;
}

describe('ride wall', () => {
  it('shows per-hour units and income, accepts with a confirmation and puts the assembly on top', async () => {
    const h = await openTail();
    const card = h.page.locator('[data-ride-card="801"]');
    expect(await card.getByTestId('ride-bid').textContent()).toBe('83 灵石 / 小时 × 3 小时');
    expect(await card.getByTestId('ride-income').textContent()).toBe('250 灵石');
    expect(await h.page.locator('[data-ride-card="802"]').getByTestId('ride-bid').textContent()).toBe(
      '60 灵石 / 小时 × 1 小时',
    );
    expect(await h.page.locator('[data-ride-card="803"]').textContent()).toContain('档位待定');
    await h.shot('ride-wall');

    await card.getByRole('button', { name: '去接单' }).click();
    const dialog = h.page.getByRole('dialog', { name: '确认接单 · 顺风单' });
    expect(await dialog.textContent()).toContain('本条为「正常拼」：陪玩可同时拼多单，不独占。');
    await dialog.getByRole('button', { name: '确认接单' }).click();
    await toast(h, '已接单 · 「英雄联盟」进入拼单中');
    await card.waitFor({ state: 'detached' });
    const view = h.page.locator('[data-assembly]').first();
    await view.getByText('拼单中 · 英雄联盟 · 会话 #50').waitFor();
    // The view sits above the wall.
    const [viewBox, wallBox] = await Promise.all([
      view.boundingBox(),
      h.page.locator('[data-ride-card="802"]').boundingBox(),
    ]);
    expect(viewBox!.y).toBeLessThan(wallBox!.y);
    await view.locator('[data-member="801"]').waitFor();
    await h.page.locator('[data-hall-tab="tail"]').filter({ hasText: '顺风单（2）' }).waitFor();

    // "一键拼装" joins a compatible request into the assembly.
    await view.locator('[data-member="802"]').getByRole('button', { name: '一键拼装' }).click();
    const merge = h.page.getByRole('dialog', { name: '一键拼装 · 需求 #802' });
    expect(await merge.textContent()).toContain('将「英雄联盟」并入当前拼单：出价 60 灵石计入预计总收入');
    await merge.getByRole('button', { name: '确认拼装' }).click();
    await toast(h, '已拼入 · 需求 #802 进入本场拼单');
    await view.getByText('310 灵石').waitFor();
    await view.getByText('2 位买家出价合计').waitFor();
    await h.shot('ride-assembly');

    await view.getByRole('button', { name: '返回需求墙' }).click();
    await view.waitFor({ state: 'detached' });
    await h.close();
  });

  it('a ride new-order notice reloads the wall', async () => {
    const h = await openTail();
    await h.page.locator('[data-ride-card="801"]').waitFor();
    await expect
      .poll(
        async () =>
          (await fetch(`${h.apiUrl}/__fixture/ws`).then((r) => r.json())).some(
            (s: { path: string }) => s.path === '/ws/partner',
          ),
        { timeout: WAIT_MS },
      )
      .toBe(true);
    const before = await gets(h, '/api/v1/ride-orders/wall');
    await fixture('/__fixture/ws/send', {
      path: '/ws/partner',
      userId: 1001,
      message: { type: 'hall_new_order', data: { kind: 'ride', request_id: 805 } },
    });
    await expect.poll(() => gets(h, '/api/v1/ride-orders/wall')).toBeGreaterThanOrEqual(before + 2);
    await h.close();
  });

  it('polls the assembly every 15 s while its window is open and stops at "已结束"', async () => {
    const h = await openTail();
    await h.page.clock.install();
    await h.page.locator('[data-ride-card="801"]').getByRole('button', { name: '去接单' }).click();
    await h.page.getByRole('dialog', { name: '确认接单 · 顺风单' }).getByRole('button', { name: '确认接单' }).click();
    const view = h.page.locator('[data-assembly="50"]');
    await view.locator('[data-member="801"]').waitFor();
    const path = '/api/v1/ride-orders/assemblies/50';
    const first = await gets(h, path);
    await h.page.clock.runFor(15_000);
    await expect.poll(() => gets(h, path)).toBe(first + 1);
    await h.page.clock.runFor(15_000);
    await expect.poll(() => gets(h, path)).toBe(first + 2);
    // The 10-minute window ends: its expiry reloads once, then polling stops.
    await h.page.clock.runFor(10 * 60_000);
    await expect.poll(() => view.getByTestId('assembly-window').textContent()).toBe('已结束');
    const ended = await gets(h, path);
    await h.page.clock.runFor(60_000);
    await new Promise((r) => setTimeout(r, 300));
    expect(await gets(h, path)).toBe(ended);
    await h.shot('ride-assembly-ended');
    await h.close();
  });
});

describe('quick-order cards of the random tab', () => {
  it('come first on page 1 only and sign up with "报名"', async () => {
    const h = await openHall();
    await h.page.locator('[data-hall-tab="random"]').filter({ hasText: '用户随机下单（24）' }).waitFor();
    const first = h.page.locator('.hall-list > article').first();
    await expect.poll(() => first.getAttribute('data-quick-card')).toBe('901');
    expect(await first.textContent()).toContain('30 ~ 80 灵石/小时');
    await h.shot('hall-quick-cards');
    await first.getByRole('button', { name: '报名' }).click();
    await toast(h, '已报名，等待用户选择');
    await first.getByText('等待用户选择').waitFor();

    // Page 2 has no quick cards.
    // Page 2 has no quick cards.
    await h.page.getByRole('navigation', { name: '分页' }).getByRole('button', { name: '下一页' }).click();
    await h.page.locator('[data-quick-card]').first().waitFor({ state: 'detached' });
    await h.page.getByRole('navigation', { name: '分页' }).getByRole('button', { name: '上一页' }).click();
    await h.page.locator('[data-quick-card="901"]').waitFor();
    await h.close();
  });

  it('a sign-up refused as QUICK_ORDER_REQUEST_CLOSED shows its text and reloads the requests', async () => {
    const h = await openHall();
    await h.page.route('**/api/v1/quick-order/requests/*/claim', (route) =>
      route.fulfill({
        status: 409,
        contentType: 'application/json',
        headers: { 'Access-Control-Allow-Origin': '*' },
        body: JSON.stringify({ detail: '已关闭', code: 'QUICK_ORDER_REQUEST_CLOSED' }),
      }),
    );
    const card = h.page.locator('[data-quick-card="901"]');
    await card.getByRole('button', { name: '报名' }).waitFor();
    const lists = await gets(h, '/api/v1/quick-order/requests');
    await card.getByRole('button', { name: '报名' }).click();
    await toast(h, '该需求已关闭或已付款，请重新发布');
    await expect.poll(() => gets(h, '/api/v1/quick-order/requests')).toBeGreaterThan(lists);
    await h.close();
  });
});

describe('我的顺风单', () => {
  it('lists the active requests by play time and cancels an assembling 99 with 79 stones back', async () => {
    const h = await open();
    await h.page.locator('[data-service-ready="ridesProbeOpener"]').waitFor({ state: 'attached' });
    await h.page.evaluate(() => window.dispatchEvent(new CustomEvent('rides-probe-open')));
    const section = h.page.getByTestId('my-rides');
    await section.getByText('2 条').waitFor();
    expect(
      await section.locator('[data-ride]').evaluateAll((els) => els.map((e) => e.getAttribute('data-ride'))),
    ).toEqual(['812', '811']);
    const ride = section.locator('[data-ride="812"]');
    expect(await ride.textContent()).toContain('拼装窗口剩余');
    expect(await section.locator('[data-ride="811"]').textContent()).toContain('距无人接单退款');
    await h.shot('my-rides');

    await ride.getByRole('button', { name: '取消顺风单' }).click();
    const dialog = h.page.getByRole('dialog', { name: '取消顺风单 #812？' });
    expect(await dialog.textContent()).toContain('已有陪玩接单：退回出价 80%（79 灵石），20% 作为违约金赔付陪玩。');
    await dialog.getByRole('button', { name: '确认取消' }).click();
    await toast(h, '已取消顺风单，退回 79 灵石');
    await section.getByText('1 条').waitFor();

    await section.locator('[data-ride="811"]').getByRole('button', { name: '取消顺风单' }).click();
    expect(await h.page.getByRole('dialog', { name: '取消顺风单 #811？' }).textContent()).toContain(
      '尚未接单：托管出价 99 灵石将全额原路退回。',
    );
    await h.close();
  });
});
