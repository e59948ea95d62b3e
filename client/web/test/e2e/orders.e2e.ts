// The customer's orders and the order center against the fake API in a browser: the list in its
// ten statuses, pay / cancel / pick / transfer, the detail with the order chat and its socket,
// the voice call, and the group pool with the join dialog. Screenshots: orders-list,
// orders-detail, orders-join, orders-center.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness, WAIT_MS } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

let api = '';
const ready = (h: Harness) => h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
const toast = (h: Harness, text: string | RegExp) =>
  h.page.getByRole('status').filter({ hasText: text }).first().waitFor({ timeout: WAIT_MS });
const sockets = async () =>
  (await (await fetch(`${api}/__fixture/ws`)).json()) as Array<{ path: string; userId: number }>;
const orderSocketOpen = (open = true) =>
  expect
    .poll(async () => (await sockets()).some((s) => s.path === '/api/v1/ws/order' && s.userId === 1001), {
      timeout: WAIT_MS,
    })
    .toBe(open);
const pushOrder = (message: unknown) =>
  fixture('/__fixture/ws/send', { path: '/api/v1/ws/order', userId: 1001, message });
const requests = async (h: Harness, method: string, path: string) =>
  (await h.apiRequests(path)).filter((r) => r.method === method);
const card = (h: Harness, id: number) => h.page.locator(`[data-order="${id}"]`);
const action = (h: Harness, id: number, key: string) => card(h, id).locator(`[data-action="${key}"]`);

async function open(): Promise<Harness> {
  const h = await openPage('main', { session: '13800000001', commands: { open_url: null, open_voice_window: null } });
  api = h.apiUrl;
  await ready(h);
  return h;
}
async function openList(): Promise<Harness> {
  const h = await open();
  await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '个人中心' }).click();
  await h.page.locator('[data-profile-tab="orders"]').click();
  await card(h, 7001).waitFor();
  return h;
}
async function openDetail(h: Harness, id: number) {
  await action(h, id, 'detail').click();
  await h.page.getByTestId('order-detail').waitFor();
}

describe('my orders', () => {
  it('shows the actions of each of the ten statuses', async () => {
    const h = await openList();
    const want: Record<number, string[]> = {
      7001: ['detail', 'pay', 'cancel'],
      7002: ['pick', 'detail', 'cancel'],
      7003: ['voice', 'detail', 'transfer'],
      7004: ['detail', 'confirm'],
      7005: ['detail', 'review', 'support'],
      7006: ['detail', 'review-state', 'support'],
      7007: ['detail'],
      7008: ['detail'],
      7009: ['detail'],
      7010: ['detail'],
    };
    for (const [id, keys] of Object.entries(want)) {
      const got = await card(h, Number(id))
        .locator('[data-action]')
        .evaluateAll((els) => els.map((e) => e.getAttribute('data-action')));
      expect([id, got]).toEqual([id, keys]);
    }
    expect(await card(h, 7006).locator('[data-action="review-state"]').textContent()).toBe('已评价');
    expect(await action(h, 7002, 'pick').textContent()).toBe('选择陪玩（2）');
    // An unsafe room link renders as text only; the https one is a link.
    await expect.poll(() => card(h, 7010).getByTestId('room-text').count()).toBe(1);
    expect(await card(h, 7010).getByTestId('room-link').count()).toBe(0);
    expect(await card(h, 7003).getByTestId('room-link').count()).toBe(1);
    await h.shot('orders-list');
    await h.close();
  });

  it('a review sent from the detail marks the row and reloads the list', async () => {
    const h = await openList();
    const listed = async () => (await requests(h, 'GET', '/api/v1/order/my')).length;
    const before = await listed();
    await fixture('/__fixture/fail', {
      method: 'POST',
      path: '/api/v1/review/create',
      status: 200,
      body: { ok: true },
    });
    await openDetail(h, 7005);
    await h.page.getByTestId('order-detail').getByRole('button', { name: '评价', exact: true }).click();
    const review = h.page.getByTestId('review-dialog');
    await review.getByRole('button', { name: '5 分' }).click();
    await review.getByRole('button', { name: '提交评价' }).click();
    await review.waitFor({ state: 'detached' });
    await expect.poll(listed).toBeGreaterThan(before);
    await h.close();
  });

  it('pays, refuses a low balance with the recharge dialog, and reloads an order paid elsewhere', async () => {
    const h = await openList();
    await action(h, 7001, 'pay').click();
    await toast(h, '订单 #7001 已支付，等待陪玩接单');
    await expect.poll(() => card(h, 7001).getAttribute('data-status')).toBe('pending');

    await fixture('/__fixture/fail', {
      method: 'POST',
      path: '/api/v1/order/:id/pay',
      status: 409,
      body: { detail: '灵石余额不足', code: 'INSUFFICIENT_STONE_BALANCE' },
      times: 1,
    });
    // A fresh unpaid order comes from the store (the partner socket's update of the caller's order).
    await fixture('/__fixture/ws/send', {
      path: '/ws/partner',
      userId: 1001,
      message: {
        type: 'order_update',
        data: { id: 7001, user_id: 1001, status: 'pending_payment', pay_currency: 'stone', stones_amount: 400 },
      },
    });
    await action(h, 7001, 'pay').click();
    await toast(h, '灵石不足，请先充值');
    await h.page.getByTestId('recharge-balance').waitFor();
    await h.page.keyboard.press('Escape');

    const loads = (await requests(h, 'GET', '/api/v1/order/my')).length;
    await action(h, 7001, 'pay').click();
    await toast(h, '该订单状态已变化，请刷新');
    await expect.poll(async () => (await requests(h, 'GET', '/api/v1/order/my')).length).toBeGreaterThan(loads);
    await h.close();
  });

  it('cancel asks, then sends the typed reason', async () => {
    const h = await openList();
    await action(h, 7001, 'cancel').click();
    await h.page
      .getByRole('dialog', { name: '确认取消订单' })
      .getByText('该订单尚未付款，取消不产生退款。确认取消吗？')
      .waitFor();
    await h.page.getByRole('button', { name: '继续取消' }).click();
    await h.page.getByPlaceholder('请输入取消原因').fill('临时有事');
    await h.page.getByRole('button', { name: '确认取消' }).click();
    await toast(h, '订单 #7001 已取消');
    const put = (await requests(h, 'PUT', '/api/v1/order/7001/cancel'))[0];
    expect(put?.body).toEqual({ reason: '临时有事' });
    await expect.poll(() => card(h, 7001).getAttribute('data-status')).toBe('cancelled');
    await h.close();
  });

  it('picks one of two candidates', async () => {
    const h = await openList();
    await action(h, 7002, 'pick').click();
    const picker = h.page.getByTestId('candidate-picker');
    await picker.locator('[data-candidate="3"]').getByRole('button', { name: '选择' }).click();
    await toast(h, '已选择陪玩，等待接单');
    expect((await requests(h, 'PUT', '/api/v1/order/7002/pick'))[0]?.body).toEqual({ partner_id: 3 });
    await picker.waitFor({ state: 'detached' });
    await expect.poll(() => card(h, 7002).textContent()).toContain('阿飞');
    expect(await action(h, 7002, 'pick').count()).toBe(0);
    await h.close();
  });

  it('the transfer window counts from the server clock: 30 s past server_now shows 09:30', async () => {
    const h = await openList();
    const serverNow = Date.now() - 30_000;
    await fixture('/__fixture/ws/send', {
      path: '/ws/partner',
      userId: 1001,
      message: {
        type: 'order_update',
        data: {
          id: 7003,
          user_id: 1001,
          status: 'in_progress',
          transfer: {
            can_transfer: true,
            server_now: new Date(serverNow).toISOString(),
            window_ends_at: new Date(serverNow + 600_000).toISOString(),
          },
        },
      },
    });
    await expect.poll(() => card(h, 7003).getByTestId('transfer-left').textContent()).toMatch(/剩余 09:(30|29)$/);
    await h.close();
  });

  it('the transfer note: 200 emoji pass, 201 are refused; success opens the picker for the new order', async () => {
    const h = await openList();
    await action(h, 7003, 'transfer').click();
    const dialog = h.page.getByTestId('transfer-dialog');
    await dialog.getByRole('button', { name: '声音不合适' }).click();
    const note = dialog.getByLabel('转单备注');
    await note.fill('😀'.repeat(201));
    expect(await dialog.getByTestId('transfer-count').textContent()).toBe('201/200');
    await dialog.getByRole('button', { name: '确认转单' }).click();
    await toast(h, '备注不能超过 200 字');
    expect(await requests(h, 'PUT', '/api/v1/order/7003/transfer')).toHaveLength(0);
    await note.fill('😀'.repeat(200));
    await dialog.getByRole('button', { name: '确认转单' }).click();
    await toast(h, '已转单，需求已重新发布，等待陪玩接单');
    expect((await requests(h, 'PUT', '/api/v1/order/7003/transfer'))[0]?.body).toEqual({
      reason_code: 'voice_mismatch',
      reason_text: '😀'.repeat(200),
    });
    await h.page.getByTestId('candidate-picker').getByText('还没有人抢单').waitFor();
    await h.close();
  });

  it('"进入语音" opens the order voice call as the user', async () => {
    const h = await openList();
    await action(h, 7003, 'voice').click();
    await expect.poll(async () => (await h.bridgeCalls('open_voice_window')).length).toBe(1);
    expect((await h.bridgeCalls('open_voice_window'))[0]?.args).toMatchObject({
      channel: 'velq_order_7003',
      partnerName: '新玩家',
      speaker: 'user',
    });
    await h.close();
  });
});

describe('order detail and chat', () => {
  it('history then socket: a pushed message for this order shows once, one for another order not at all', async () => {
    const h = await openList();
    await openDetail(h, 7003);
    const chat = h.page.getByTestId('order-chat');
    await chat.getByText('老板好，我已进房间').waitFor();
    await orderSocketOpen();
    const msg = { id: 500, sender_role: 'runner', content: '开一把', created_at: new Date().toISOString() };
    await pushOrder({ type: 'message', order_id: 7003, message: msg });
    await pushOrder({ type: 'message', order_id: 7003, message: msg });
    await pushOrder({ type: 'message', order_id: 7004, message: { ...msg, id: 501, content: '别的单' } });
    await chat.getByText('开一把').waitFor();
    await h.page.waitForTimeout(300);
    expect(await chat.getByText('开一把').count()).toBe(1);
    expect(await chat.getByText('别的单').count()).toBe(0);

    // Enter sends; the reply and its echo are one message.
    await chat.getByLabel('输入消息').fill('马上到');
    await chat.getByLabel('输入消息').press('Enter');
    await chat.getByText('马上到').waitFor();
    expect(await chat.getByLabel('输入消息').inputValue()).toBe('');
    await h.shot('orders-detail');

    // Closing the dialog closes the socket.
    await h.page.keyboard.press('Escape');
    await orderSocketOpen(false);
    await h.close();
  });

  it('a dropped socket reconnects while the dialog stays open', async () => {
    const h = await openList();
    await openDetail(h, 7003);
    await orderSocketOpen();
    await fixture('/__fixture/ws/close', { path: '/api/v1/ws/order', code: 1011 });
    await orderSocketOpen(false);
    await orderSocketOpen();
    await pushOrder({
      type: 'message',
      order_id: 7003,
      message: { id: 600, sender_role: 'runner', content: '重连后' },
    });
    await h.page.getByTestId('order-chat').getByText('重连后').waitFor();
    await h.close();
  });

  it('a 5 MiB picture is sent and shows in the in-page viewer; 5 MiB + 1 byte is refused', async () => {
    const h = await openList();
    await openDetail(h, 7003);
    const file = h.page.getByTestId('chat-file');
    const png = Buffer.alloc(5 * 1024 * 1024);
    Buffer.from('89504e470d0a1a0a', 'hex').copy(png);
    await file.setInputFiles({
      name: 'big.png',
      mimeType: 'image/png',
      buffer: Buffer.concat([png, Buffer.from([0])]),
    });
    await toast(h, '图片不能超过 5MB');
    expect(await requests(h, 'POST', '/api/v1/order/7003/messages')).toHaveLength(0);
    await file.setInputFiles({ name: 'ok.png', mimeType: 'image/png', buffer: png });
    const pic = h.page.getByTestId('order-chat').getByRole('button', { name: '查看图片' });
    await pic.waitFor({ timeout: 30_000 });
    await pic.click();
    await h.page.getByTestId('picture-viewer').waitFor();
    expect(await h.bridgeCalls('open_url')).toHaveLength(0);
    await h.close();
  });

  it('an https picture opens outside; javascript: and http room links stay text', async () => {
    const h = await openList();
    await openDetail(h, 7003);
    await orderSocketOpen();
    await pushOrder({
      type: 'message',
      order_id: 7003,
      message: { id: 700, sender_role: 'runner', content: '', image_url: 'https://files.example/p.png' },
    });
    await h.page.getByTestId('order-chat').getByRole('button', { name: '查看图片' }).click();
    await expect
      .poll(async () => (await h.bridgeCalls('open_url')).map((c) => (c.args as { url?: string })?.url))
      .toEqual(['https://files.example/p.png']);
    expect(await h.page.getByTestId('picture-viewer').count()).toBe(0);

    const detail = h.page.getByTestId('order-detail');
    for (const url of ['javascript:alert(1)', 'http://kook.example/room']) {
      await detail.getByRole('button', { name: '修改' }).click();
      await detail.getByLabel('语音房链接').fill(url);
      await detail.getByRole('button', { name: '保存' }).click();
      await detail.getByTestId('room-text').filter({ hasText: url }).waitFor();
      expect(await detail.getByTestId('room-link').count()).toBe(0);
    }
    expect((await requests(h, 'PUT', '/api/v1/order/7003/voice-room')).map((r) => r.body)).toEqual([
      { platform: 'kook', url: 'javascript:alert(1)' },
      { platform: 'kook', url: 'http://kook.example/room' },
    ]);
    await h.close({ allowBlocked: true });
  });
});

describe('order center', () => {
  async function openCenter(): Promise<Harness> {
    const h = await open();
    await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '订单中心' }).click();
    await h.page.getByTestId('group-pool').waitFor();
    return h;
  }

  it('joining needs the check box; GROUP_FULL shows in the dialog; success toasts the escrowed share', async () => {
    const h = await openCenter();
    await h.page.locator('[data-group="801"]').getByRole('button', { name: '立即加入' }).click();
    const dialog = h.page.getByTestId('join-dialog');
    await dialog.getByRole('button', { name: '确认支付 300 灵石' }).click();
    await dialog.getByRole('alert').waitFor();
    expect(await requests(h, 'POST', '/api/v1/group-orders/801/join')).toHaveLength(0);
    await dialog.getByRole('checkbox').check();
    expect(await dialog.getByRole('alert').count()).toBe(0);
    await h.shot('orders-join');

    await fixture('/__fixture/fail', {
      method: 'POST',
      path: '/api/v1/group-orders/:id/:action',
      status: 409,
      body: { detail: 'full', code: 'GROUP_FULL' },
      times: 1,
    });
    await dialog.getByRole('button', { name: '确认支付 300 灵石' }).click();
    await dialog.getByRole('alert').filter({ hasText: '拼单人数已满，看看别的拼单吧' }).waitFor();
    await dialog.getByRole('button', { name: '确认支付 300 灵石' }).click();
    await toast(h, '已加入拼单，已托管 300 灵石');
    await dialog.waitFor({ state: 'detached' });
    await h.page.locator('[data-my-group="801"]').waitFor();
    await h.close();
  });

  it('10 joinable groups show 6 cards and the bar counts 10; an expiring countdown reloads', async () => {
    const h = await openCenter();
    await h.page.route('**/api/v1/group-orders/pool*', async (route) => {
      const soon = new Date(Date.now() + 2500).toISOString();
      const items = Array.from({ length: 10 }, (_, i) => ({
        id: 900 + i,
        initiator_user_id: 5,
        status: 'forming',
        seat_count: 3,
        joined_count: 1,
        total_stones: 600,
        game: '英雄联盟',
        expires_at: i === 0 ? soon : new Date(Date.now() + 3_600_000).toISOString(),
      }));
      await route.fulfill({
        status: 200,
        contentType: 'application/json',
        headers: { 'Access-Control-Allow-Origin': '*' },
        body: JSON.stringify({ items }),
      });
    });
    await h.page.getByRole('tab', { name: '接单大厅' }).click();
    await h.page.getByTestId('order-hall').waitFor();
    await h.page.getByRole('tab', { name: '拼单池' }).click();
    await h.page.getByTestId('pool-count').filter({ hasText: '共 10 个拼单还在招人' }).waitFor();
    expect(await h.page.locator('[data-group]').count()).toBe(6);
    const mine = (await h.apiRequests('/api/v1/group-orders/mine')).length;
    await expect
      .poll(async () => (await h.apiRequests('/api/v1/group-orders/mine')).length, { timeout: WAIT_MS })
      .toBeGreaterThan(mine);
    await h.shot('orders-center');
    await h.close();
  });

  it('leave and convert confirm first; "放弃转独享" runs at once', async () => {
    const h = await openCenter();
    await h.page.locator('[data-my-group="802"]').getByRole('button', { name: '退出拼单' }).click();
    await h.page.getByRole('dialog', { name: '退出这个拼单？' }).getByRole('button', { name: '确认退出' }).click();
    await toast(h, '已退出拼单，已付灵石原路退回');
    await h.page.locator('[data-my-group="802"]').waitFor({ state: 'detached' });

    await h.page.locator('[data-my-group="803"]').getByRole('button', { name: '拼单详情' }).click();
    const detail = h.page.getByTestId('group-detail');
    await detail.locator('[data-vacant="0"]').waitFor();
    await detail.getByRole('button', { name: '放弃转独享' }).click();
    await detail.waitFor({ state: 'detached' });
    expect(await requests(h, 'POST', '/api/v1/group-orders/803/decline-convert')).toHaveLength(1);
    await h.close();
  });
});
