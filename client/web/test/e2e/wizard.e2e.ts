// The order wizard ("快速下单") against the fake API in a browser: group creation with its
// request id across a failure, a ride whose bid is altered in transit, the direct flow on the
// quick-order life cycle, going back from step 3, resuming, the voice-room check and the document
// viewer. Screenshots: wizard-step1 … wizard-step5-*, wizard-resume, wizard-document.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

const CORS = { 'Access-Control-Allow-Origin': '*' };

async function openWizard(): Promise<Harness> {
  const h = await openPage('main', { session: '13800000001', commands: { open_url: null } });
  await h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
  await h.page.getByRole('navigation', { name: '快捷入口' }).getByRole('button', { name: '快速下单' }).click();
  await h.page.getByTestId('order-wizard').waitFor();
  return h;
}
const wz = (h: Harness) => h.page.getByTestId('order-wizard');
const main = (h: Harness) => h.page.getByTestId('wz-side').locator('.wz-main');
const step = (h: Harness, n: number) => expect.poll(() => wz(h).getAttribute('data-step')).toBe(String(n));
const errorLine = (h: Harness) => wz(h).locator('.wz-error');
const agree = (h: Harness) => wz(h).locator('.wz-agree input').check();

async function choose(h: Harness, mode: 'direct' | 'group' | 'tail', game = '英雄联盟') {
  await wz(h).locator(`[data-mode="${mode}"]`).click();
  await wz(h).getByRole('button', { name: game }).click();
}

describe('order wizard', () => {
  it('group: a failed creation is retried with the same request id, changed hours give a new one', async () => {
    const h = await openWizard();
    const bodies: Array<Record<string, unknown>> = [];
    const replies = [
      { status: 500, body: { detail: '服务繁忙' } },
      { status: 500, body: { detail: '服务繁忙' } },
      {
        status: 200,
        body: {
          group: { id: 77, status: 'forming' },
          seat: { id: 5, group_id: 77, amount_stones: 34, status: 'held' },
          balance_after: 1000,
        },
      },
    ];
    await h.page.route('**/api/v1/group-orders', async (route) => {
      if (route.request().method() !== 'POST') return route.continue();
      bodies.push(JSON.parse(route.request().postData() ?? '{}'));
      const r = replies.shift()!;
      await route.fulfill({
        status: r.status,
        contentType: 'application/json',
        headers: CORS,
        body: JSON.stringify(r.body),
      });
    });
    await main(h).click();
    await expect.poll(() => errorLine(h).textContent()).toBe('请选择游戏');
    await choose(h, 'group');
    await wz(h).locator('[data-combination="2-2"]').click();
    await wz(h).getByText('英雄联盟 满编 5 人：拼几个人 + 陪玩数必须正好配满（只选数量、不挑人）').waitFor();
    await h.shot('wizard-step1-group');
    await main(h).click();
    await step(h, 2);
    expect(await wz(h).textContent()).toContain('拼 2 人 · 陪玩 2 人（你 + 2 位拼友，共 3 人均摊）');
    await main(h).click();
    await h.page.getByRole('status').filter({ hasText: '请先阅读并同意服务协议' }).waitFor();
    await agree(h);
    // A link without a platform is refused.
    await wz(h).getByLabel('语音房链接').fill('https://kook.top/room');
    await main(h).click();
    await expect.poll(() => errorLine(h).textContent()).toBe('语音房平台必须为 oopz、kook、yy 或 other');
    await wz(h).getByRole('button', { name: 'KOOK' }).click();
    await h.shot('wizard-step2-group');
    await main(h).click();
    await expect.poll(() => errorLine(h).textContent()).toBe('服务繁忙');
    await main(h).click();
    await expect.poll(() => bodies.length).toBe(2);
    expect(bodies[1]!.request_id).toBe(bodies[0]!.request_id);
    expect(bodies[0]).toMatchObject({
      game: '英雄联盟',
      quantity: 2,
      team_size: 3,
      partner_count: 2,
      convert_to_solo: false,
      rank: '白银',
      game_mode: 'rank',
      voice_room_platform: 'kook',
      voice_room_url: 'https://kook.top/room',
    });

    await wz(h).getByRole('button', { name: '上一步' }).click();
    await step(h, 1);
    await wz(h).getByRole('button', { name: '增加服务时长' }).click();
    await main(h).click();
    await step(h, 2);
    await main(h).click();
    await step(h, 5);
    expect(bodies[2]!.request_id).not.toBe(bodies[0]!.request_id);
    expect(bodies[2]!.quantity).toBe(3);
    const done = h.page.getByTestId('wz-done');
    await done.getByText('支付成功 · 拼单已发起').waitFor();
    expect(await done.textContent()).toContain('已支付 34（共 3 人均摊）');
    expect(await h.page.getByTestId('wz-number').textContent()).toBe('#77');
    expect(await h.page.getByTestId('wz-bar').getAttribute('style')).toContain('33%');
    expect(await h.page.getByTestId('wz-total').textContent()).toContain('已支付');
    await h.shot('wizard-step5-group');
    await h.close();
  });

  it('tail: tiers snap to the first option, a bid altered in transit is refused, then the ride is published', async () => {
    const h = await openWizard();
    await choose(h, 'tail');
    await wz(h).locator('[data-tier="standard"][aria-pressed="true"]').waitFor();
    await wz(h).locator('[data-tier="comfort"]').click();
    await wz(h).getByText('已选 舒适拼：').waitFor();
    await h.shot('wizard-step1-tail');
    await wz(h).getByRole('button', { name: '减少服务时长' }).click();
    await wz(h).getByRole('button', { name: '减少服务时长' }).click();
    await h.page.getByRole('status').filter({ hasText: '最少 1 小时起' }).waitFor();
    expect(await h.page.getByTestId('wz-hours').textContent()).toBe('1 小时');
    await wz(h).getByRole('button', { name: '增加服务时长' }).click();
    await main(h).click();
    await step(h, 2);
    await wz(h).getByRole('button', { name: '今晚 20:00' }).click();
    await agree(h);
    await h.page.route('**/api/v1/ride-orders', async (route) => {
      const body = JSON.parse(route.request().postData() ?? '{}');
      await route.continue({ postData: JSON.stringify({ ...body, bid_stones: body.bid_stones - 10 }) });
    });
    await main(h).click();
    await expect.poll(() => errorLine(h).textContent()).toBe('出价与档位价不符');
    await h.page.unroute('**/api/v1/ride-orders');
    await main(h).click();
    await step(h, 5);
    const posts = (await h.apiRequests('/api/v1/ride-orders')).filter((r) => r.method === 'POST');
    expect(posts).toHaveLength(2);
    const [altered, sent] = posts.map((p) => p.body as Record<string, unknown>);
    expect(sent).toMatchObject({ bid_stones: 56, quantity: 2, ride_tier: 'comfort', rank: '白银', partner_id: 0 });
    expect(altered!.bid_stones).toBe(46);
    expect(sent!.request_id).toBe(altered!.request_id);
    expect(
      new Date(String(sent!.play_at)).toLocaleString('en-GB', {
        timeZone: 'Asia/Shanghai',
        hour: '2-digit',
        minute: '2-digit',
      }),
    ).toBe('20:00');
    expect(await h.page.getByTestId('wz-number').textContent()).toBe('#900');
    expect(await h.page.getByTestId('wz-done').textContent()).toContain('已托管 56（舒适拼 · 28 / 小时 × 2 小时）');
    await h.shot('wizard-step5-tail');
    await h.close();
  });

  it('direct: publish, sign-ups after "刷新接单人", choose, pay and the done page', async () => {
    const h = await openWizard();
    await choose(h, 'direct');
    await h.shot('wizard-step1');
    await main(h).click();
    await agree(h);
    await h.shot('wizard-step2');
    await main(h).click();
    await step(h, 3);
    const signups = h.page.getByTestId('wz-signups');
    await signups.getByText('1 人已接单').waitFor();
    await signups.getByRole('button', { name: '刷新接单人' }).click();
    await signups.getByText('2 人已接单').waitFor();
    expect(await main(h).textContent()).toBe('已选 0/1 位陪玩');
    await wz(h).locator('[data-candidate="2"]').getByRole('button', { name: '选 TA' }).click();
    await wz(h).locator('[data-candidate="1"]').getByRole('button', { name: '选 TA' }).click();
    expect(await wz(h).locator('[data-candidate="1"]').getByRole('button').textContent()).toBe('选 TA');
    await h.shot('wizard-step3');
    await main(h).click();
    await step(h, 4);
    expect(await wz(h).locator('.wz-agree input').isChecked()).toBe(false);
    expect(await main(h).textContent()).toBe('确认支付 110');
    await h.shot('wizard-step4');
    await agree(h);
    await main(h).click();
    await step(h, 5);
    const pay = (await h.apiRequests('/api/v1/order/quick')).filter((r) => r.method === 'POST');
    expect(pay[0]!.body).toMatchObject({
      game: '英雄联盟',
      quantity_hours: 2,
      partner_ids: [2],
      quick_request_id: 950,
    });
    expect(await h.page.getByTestId('wz-done').textContent()).toContain('已向 小鹿酱 支付 110');
    expect(await h.page.getByTestId('wz-done').textContent()).toContain(
      '接单人：小鹿酱（ID:2）· 单价 55 / 小时 × 2 小时',
    );
    expect(await h.page.getByTestId('wz-number').textContent()).toBe('QB1');
    await h.shot('wizard-step5-direct');
    await h.page.getByRole('button', { name: '再下一单' }).click();
    await step(h, 1);
    // The same game and hours again: the new round publishes without touching the form.
    await main(h).click();
    await agree(h);
    await main(h).click();
    await step(h, 3);
    expect(await errorLine(h).count()).toBe(0);
    await h.close();
  });

  it('direct: back from step 3 closes the request and publishing again makes a new one', async () => {
    const h = await openWizard();
    await choose(h, 'direct');
    await main(h).click();
    await agree(h);
    await main(h).click();
    await step(h, 3);
    await wz(h).getByRole('button', { name: '上一步' }).click();
    await step(h, 2);
    expect((await h.apiRequests('/api/v1/quick-order/requests/950/close')).length).toBe(1);
    await main(h).click();
    await step(h, 3);
    const published = (await h.apiRequests('/api/v1/quick-order/requests')).filter(
      (r) => r.method === 'POST' && r.path === '/api/v1/quick-order/requests',
    );
    expect(published).toHaveLength(2);
    await wz(h).getByText('需求已推送给 英雄联盟 在线陪玩').waitFor();
    await h.close();
  });

  it('resume: the bar continues an open request at step 3; without one the wizard stays at step 1', async () => {
    const h = await openWizard();
    await choose(h, 'direct');
    await main(h).click();
    await agree(h);
    await main(h).click();
    await step(h, 3);
    // Leaving the wizard keeps the request open; the resume bar offers it.
    await h.page.locator('[data-service-ready="ridesProbeOpener"]').waitFor({ state: 'attached' });
    await h.page.evaluate(() => window.dispatchEvent(new CustomEvent('rides-probe-open')));
    const bar = h.page.getByTestId('quick-resume-bar');
    await bar.getByText('英雄联盟 · 2 小时 · 需 1 位陪玩 · 参考价 50 灵石 · 陪玩抢单').waitFor();
    await bar.getByRole('button', { name: '继续' }).click();
    const dialog = h.page.getByRole('dialog', { name: '继续未完成的快速下单' });
    await expect.poll(() => dialog.getByTestId('order-wizard').getAttribute('data-step')).toBe('3');
    await dialog.locator('[data-candidate="1"]').waitFor();
    await h.shot('wizard-resume');
    // Closing the dialog reloads the bar; its answer must be in before the request goes, or the
    // bar leaves with it.
    const reloaded = h.page.waitForResponse((r) => new URL(r.url()).pathname === '/api/v1/quick-order/requests/mine');
    await h.page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await reloaded;

    await fixture('/__fixture/reset', { seed: 'test' });
    await bar.getByRole('button', { name: '继续' }).click();
    await dialog.getByTestId('order-wizard').waitFor();
    await new Promise((r) => setTimeout(r, 300));
    expect(await dialog.getByTestId('order-wizard').getAttribute('data-step')).toBe('1');
    await dialog.getByRole('button', { name: '关闭' }).first().click();
    await bar.waitFor({ state: 'detached' });
    await h.close();
  });

  it('documents: the refund rules open from the agreement; a missing document says so and retries', async () => {
    const h = await openWizard();
    await choose(h, 'direct');
    await main(h).click();
    await wz(h).getByRole('link', { name: '《退款规则》' }).click();
    const viewer = h.page.getByRole('dialog', { name: '退款规则' });
    await viewer.getByText('服务开始前可随时取消并全额退款。').waitFor();
    await viewer.getByText('更新于 2026-12-01').waitFor();
    expect(await wz(h).locator('.wz-agree input').isChecked()).toBe(false);
    await h.shot('wizard-document');
    await h.page.keyboard.press('Escape');
    await viewer.waitFor({ state: 'detached' });

    await fixture('/__fixture/fail', {
      method: 'GET',
      path: '/api/v1/content-documents/service_agreement',
      status: 404,
      body: { detail: '文档不存在' },
      times: 1,
    });
    await wz(h).getByRole('link', { name: '《陪玩服务协议》' }).click();
    const agreement = h.page.getByRole('dialog', { name: '陪玩服务协议' });
    await agreement.getByText('暂无这篇文档，请稍后再试').waitFor();
    await agreement.getByRole('button', { name: '重试' }).click();
    await agreement.getByText('平台托管费用，服务完成后结算给陪玩。').waitFor();
    await agreement.getByRole('button', { name: '关闭' }).click();
    await agreement.waitFor({ state: 'detached' });
    await h.close();
  });
});
