// The partner socket, the order hall, the partner application, the examiner side and the personal
// center against the fake API in a browser. Screenshots: hall, application, assessment,
// personal-center, personal-center-new.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness, WAIT_MS } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

// Counts play() calls, stubs a permitted Notification that records what it shows, and gives the
// page a silent microphone: an accepted order starts its recording, and without a device that
// recording's refusal toast replaces the accept toast whatever the browser was started with.
const STUBS = `
  navigator.mediaDevices.getUserMedia = async () => new AudioContext().createMediaStreamDestination().stream;
  window.__plays = 0;
  HTMLMediaElement.prototype.play = function () { window.__plays++; return Promise.resolve(); };
  HTMLMediaElement.prototype.pause = function () {};
  window.__notes = [];
  window.Notification = class { static permission = 'granted'; constructor(t, o) { window.__notes.push(t + '|' + (o && o.body)); } };
`;

const ready = (h: Harness) => h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
const toast = (h: Harness, text: string) =>
  h.page.getByRole('status').filter({ hasText: text }).waitFor({ timeout: WAIT_MS });
const sockets = async () =>
  (await (await fetch(`${await apiUrl()}/__fixture/ws`)).json()) as Array<{ path: string; userId: number }>;
let api = '';
const apiUrl = async () => api;
const push = (message: unknown, path = '/ws/partner') => fixture('/__fixture/ws/send', { path, userId: 1001, message });
const plays = (h: Harness) => h.page.evaluate(() => (window as unknown as { __plays: number }).__plays);
const posts = async (h: Harness, method: string, path: string) =>
  (await h.apiRequests(path)).filter((r) => r.method === method);

async function open(phone = '13800000001'): Promise<Harness> {
  const h = await openPage('main', { session: phone, beforeLoad: STUBS, commands: { open_url: null } });
  api = h.apiUrl;
  await ready(h);
  const later = h.page.getByRole('button', { name: '稍后认证' });
  if (phone !== '13800000001') {
    await later.click();
    await later.waitFor({ state: 'detached' });
  }
  return h;
}
async function openHall(phone?: string): Promise<Harness> {
  const h = await open(phone);
  await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '订单中心' }).click();
  await h.page.getByRole('tab', { name: '接单大厅' }).click();
  await h.page.getByTestId('order-hall').waitFor();
  return h;
}
const partnerSocketOpen = () =>
  expect
    .poll(async () => (await sockets()).some((s) => s.path === '/ws/partner' && s.userId === 1001), {
      timeout: WAIT_MS,
    })
    .toBe(true);
const tab = (h: Harness, key: string) => h.page.locator(`[data-hall-tab="${key}"]`);
const card = (h: Harness, id: number) => h.page.locator(`[data-hall-card="${id}"]`);

describe('partner socket', () => {
  it('one chime for an order announced twice, none when switched off, and "off" survives a reload', async () => {
    const h = await openHall();
    await partnerSocketOpen();
    // The first gesture unlocks playback with one silent play.
    await h.page.mouse.click(5, 5);
    const base = await plays(h);
    await push({
      type: 'new_order',
      data: { id: 900, status: 'pending', pool_source: 'random', updated_at: '2030-01-01T00:00:00Z' },
    });
    await push({ type: 'hall_new_order', data: { kind: 'pool', order_id: 900 } });
    await push({ type: 'hall_new_order', data: { kind: 'quick', request_id: 900 } });
    await expect.poll(() => plays(h)).toBe(base + 2);

    await h.page.getByTestId('hall-sound').click();
    await toast(h, '已关闭提示音');
    const before = await plays(h);
    await push({
      type: 'new_order',
      data: { id: 902, status: 'pending', pool_source: 'random', updated_at: '2030-01-01T00:00:01Z' },
    });
    await card(h, 902).waitFor();
    const poolLoads = (await h.apiRequests('/api/v1/order/pool')).length;
    await push({ type: 'hall_new_order', data: { kind: 'pool', order_id: 901 } });
    await expect.poll(async () => (await h.apiRequests('/api/v1/order/pool')).length).toBeGreaterThan(poolLoads);
    expect(await plays(h)).toBe(before);
    await h.page.reload();
    await ready(h);
    await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '订单中心' }).click();
    await h.page.getByRole('tab', { name: '接单大厅' }).click();
    await expect.poll(() => h.page.getByTestId('hall-sound').textContent()).toBe('提示音 关');
    await h.close();
  });

  it('a timer warning shows a notification; the socket reopens after 3 s', async () => {
    const h = await open();
    await partnerSocketOpen();
    await push({ type: 'service_timer_warning', data: { id: 31, status: 'in_progress' } });
    await expect
      .poll(() => h.page.evaluate(() => (window as unknown as { __notes: string[] }).__notes))
      .toEqual(['服务即将到时|订单 #31 剩余约 10 分钟，请双方确认。']);

    await fixture('/__fixture/ws/close', { path: '/ws/partner', code: 1011 });
    await expect.poll(async () => (await sockets()).some((s) => s.path === '/ws/partner')).toBe(false);
    await new Promise((r) => setTimeout(r, 2000));
    expect((await sockets()).some((s) => s.path === '/ws/partner')).toBe(false);
    await partnerSocketOpen();
    await h.close();
  });
});

describe('order hall', () => {
  it('counts, a pool of 23 in pages of 10, grabbing, and an alert for another tab', async () => {
    const h = await openHall();
    await tab(h, 'random').filter({ hasText: '用户随机下单（24）' }).waitFor();
    await tab(h, 'group').filter({ hasText: '拼单派单（1）' }).waitFor();
    await tab(h, 'designated').filter({ hasText: '用户指定订单（2）' }).waitFor();
    // The partner's finished orders: the hall seed's three and the workbench seed's two.
    await tab(h, 'history').filter({ hasText: '已完成订单（5）' }).waitFor();
    await h.page.getByRole('navigation', { name: '分页' }).getByText('1/3').waitFor();
    expect(await card(h, 501).textContent()).toContain('抢单人数：99+');
    await h.shot('hall');

    await card(h, 502).getByRole('button', { name: '去抢单' }).click();
    await h.page.getByRole('dialog', { name: '确认抢单' }).getByRole('button', { name: '确认抢单' }).click();
    await toast(h, '已抢单，等待用户选择');
    await card(h, 502).getByText('等待老板确认').waitFor();

    await partnerSocketOpen();
    await push({
      type: 'new_order',
      data: {
        id: 605,
        status: 'pending',
        origin: 'designated',
        game: 'CS2',
        stones_amount: 88,
        counterparty: { nickname: '阿北' },
        updated_at: '2030-01-01T00:00:00Z',
      },
    });
    await h.page.getByTestId('hall-alert').filter({ hasText: '收到新订单 · CS2 · 阿北 · 收益 88 灵石' }).waitFor();
    expect(await tab(h, 'designated').getByTestId('hall-dot').count()).toBe(1);
    await h.page.getByTestId('hall-alert').getByRole('button', { name: '立即查看' }).click();
    await expect.poll(() => tab(h, 'designated').getAttribute('aria-selected')).toBe('true');

    await tab(h, 'history').click();
    await card(h, 703).waitFor();
    const flags = await h.page.locator('[data-hall-card] .hall-flag').allTextContents();
    // The workbench seed's 504 (completed) and 505 (to confirm), then the hall seed's 701-703.
    expect(flags).toEqual(['已完成', '未完成', '已完成', '已取消', '未完成']);
    expect(await card(h, 703).textContent()).toContain('保底单 · 保 5 万');
    await h.close();
  });

  it('a successful "接受" removes the card', async () => {
    const h = await openHall();
    await tab(h, 'designated').click();
    await card(h, 603).waitFor();
    await card(h, 603).getByRole('button', { name: '接受' }).click();
    await toast(h, '订单 #603 已接单');
    await card(h, 603).waitFor({ state: 'detached' });
    expect((await posts(h, 'PUT', '/api/v1/order/603/accept')).length).toBe(1);
    await h.close();
  });

  it('reject sends "陪玩拒绝"; an update to in_progress removes the card; DEPOSIT_REQUIRED raises the deposit prompt', async () => {
    const h = await openHall();
    await tab(h, 'designated').click();
    await card(h, 603).waitFor();
    await card(h, 603).getByRole('button', { name: '拒绝' }).click();
    await h.page.getByRole('dialog', { name: '确认拒绝该订单' }).getByRole('button', { name: '确认拒绝' }).click();
    await toast(h, '订单 #603 已拒绝');
    const cancel = await posts(h, 'PUT', '/api/v1/order/603/cancel');
    expect(cancel.map((r) => r.body)).toEqual([{ reason: '陪玩拒绝' }]);

    await partnerSocketOpen();
    await push({
      type: 'order_update',
      data: { id: 602, status: 'in_progress', origin: 'designated', updated_at: '2020-01-01T00:00:00Z' },
    });
    await card(h, 602).waitFor({ state: 'detached' });

    await tab(h, 'group').click();
    await card(h, 601).waitFor();
    const group = (await card(h, 601).textContent()) ?? '';
    for (const part of ['2 人拼单 · 已全员支付', '发起的人 · 发起人', '用户#3602', '份额 50% · 150 灵石'])
      expect(group).toContain(part);
    await fixture('/__fixture/fail', {
      method: 'PUT',
      path: '/api/v1/order/:id/accept',
      status: 403,
      body: { detail: '请先缴纳陪玩押金', code: 'DEPOSIT_REQUIRED' },
    });
    await card(h, 601).getByRole('button', { name: '接受' }).click();
    await h.page.getByRole('dialog', { name: '需要先缴纳押金' }).waitFor();
    await h.close();
  });

  it('without a partner profile the hall shows the gate', async () => {
    const h = await openHall('13800000002');
    await h.page.getByTestId('hall-gate').filter({ hasText: '请先完成陪玩入驻并通过审核' }).waitFor();
    await h.close();
  });
});

async function openProbe(phone?: string, setup?: (h: Harness) => Promise<void>): Promise<Harness> {
  const h = await open(phone);
  await setup?.(h);
  await h.page.locator('[data-service-ready="hallProbeOpener"]').waitFor({ state: 'attached' });
  await h.page.evaluate(() => window.dispatchEvent(new CustomEvent('hall-probe-open')));
  await h.page.getByTestId('hall-probe').waitFor();
  return h;
}
async function fillForm(h: Harness, level: string) {
  await h.page.getByRole('button', { name: '申请考核' }).click();
  const form = h.page.getByTestId('exam-application-form');
  await form.getByRole('button', { name: '英雄联盟' }).click();
  await form.getByTestId('level-picker').click();
  await form.locator(`[data-level-option="${level}"]`).click();
  await form.getByTestId('examiner-picker').click();
  await form.getByRole('option', { name: /考官阿岚/ }).click();
  return form;
}

describe('partner application', () => {
  it('levels up to the current one are closed; 12000 goes as 9999; a failed booking is retried without a second application', async () => {
    const h = await openProbe();
    await h.page.route('**/api/v1/partner/level', (r) =>
      r.fulfill({
        status: 200,
        contentType: 'application/json',
        headers: { 'Access-Control-Allow-Origin': '*' },
        body: JSON.stringify({ level: '金丹' }),
      }),
    );
    await h.page.getByRole('button', { name: '申请考核' }).click();
    const form = h.page.getByTestId('exam-application-form');
    await form.getByTestId('level-picker').click();
    await form.locator('[data-level-option="金丹"]').getByText('需高于当前等级 金丹').waitFor();
    const disabled = await form
      .locator('[data-level-option]')
      .evaluateAll((els) => els.map((e) => [e.getAttribute('data-level-option'), (e as HTMLButtonElement).disabled]));
    expect(disabled).toEqual([
      ['练气', true],
      ['筑基', true],
      ['金丹', true],
      ['元婴', false],
      ['化神', false],
      ['炼虚', false],
      ['大帝', false],
    ]);
    await form.locator('[data-level-option="元婴"]').click();
    await form.getByRole('button', { name: '英雄联盟' }).click();
    await form.getByTestId('examiner-picker').click();
    await form.getByRole('option', { name: /考官阿岚/ }).click();
    await form.getByLabel('期望价格').fill('12000');
    await h.shot('application');

    await fixture('/__fixture/fail', {
      method: 'POST',
      path: '/api/v1/examiner/assessments/request',
      status: 503,
      body: { detail: '考官暂不可预约' },
      times: 1,
    });
    await form.getByTestId('exam-submit').click();
    await form
      .getByRole('alert')
      .filter({ hasText: '考核申请已提交，但预约考官失败，请重试（考官暂不可预约）' })
      .waitFor();
    await form.getByRole('button', { name: '重试预约考官' }).click();
    await toast(h, '申请已提交，等待考官接单');
    const creates = await posts(h, 'POST', '/api/v1/exam-applications');
    expect(creates.map((r) => r.body)).toEqual([
      { club: 'Brelmond电竞', game: '英雄联盟', level: '元婴', expected_price: 9999 },
    ]);
    expect((await posts(h, 'PUT', '/api/v1/partner/profile')).map((r) => r.body)).toEqual([
      { examiner_id: 7 },
      { examiner_id: 7 },
    ]);
    await h.close();
  });

  it('a lack of stones offers "去充值"', async () => {
    const h = await openProbe('13800000002');
    const form = await fillForm(h, '练气');
    await form.getByTestId('exam-submit').click();
    await form.getByRole('alert').filter({ hasText: '灵石不足，请先充值' }).waitFor();
    await form.getByRole('button', { name: '去充值' }).waitFor();
    await h.close();
  });

  it('voice samples: a 7th, a 2nd for one game and a 6 MiB file are refused; the location is saved before the profile', async () => {
    const games = ['英雄联盟', 'CS2', '无畏契约', '绝地求生', '三角洲行动', '永劫无间', '瓦洛兰特'];
    const samples = Object.fromEntries(games.slice(0, 6).map((g, i) => [g, [`/samples/s${i}.mp3`]]));
    const h = await openProbe(undefined, async (x) => {
      await x.page.route('**/api/v1/partner/profile/me', (r) =>
        r.fulfill({
          status: 200,
          contentType: 'application/json',
          headers: { 'Access-Control-Allow-Origin': '*' },
          body: JSON.stringify({
            id: 2,
            user_id: 1001,
            nickname: 'VQ-星河',
            games,
            voice_samples_by_game: samples,
            gender: '女',
            bio: '温柔陪玩',
          }),
        }),
      );
    });
    await h.page.getByRole('button', { name: '修改资料' }).click();
    const dlg = h.page.getByTestId('partner-profile-editor');
    const file = dlg.getByTestId('sample-file');
    const mp3 = (bytes: number) => ({ name: 'v.mp3', mimeType: 'audio/mpeg', buffer: Buffer.alloc(bytes, 1) });

    await dlg.getByTestId('sample-hint').filter({ hasText: '该游戏已有试音，请先删除再上传' }).waitFor();
    await file.setInputFiles(mp3(100));
    await dlg.getByRole('alert').filter({ hasText: '每个游戏最多 1 条试音' }).waitFor();
    await dlg.getByTestId('voice-samples').getByRole('button', { name: '瓦洛兰特' }).click();
    await dlg.getByTestId('sample-hint').filter({ hasText: '试音最多 6 条' }).waitFor();
    await file.setInputFiles(mp3(100));
    await dlg.getByRole('alert').filter({ hasText: '试音最多 6 条' }).waitFor();
    await dlg.getByRole('button', { name: '删除 CS2 试音' }).click();
    await file.setInputFiles(mp3(6 * 1024 * 1024));
    await dlg.getByRole('alert').filter({ hasText: '音频文件不能超过 5MB' }).waitFor();
    expect(await posts(h, 'POST', '/api/v1/partner/voice-sample')).toEqual([]);

    await dlg.getByLabel('陪玩昵称').fill('vq-VQ- 小七');
    await dlg.getByLabel('所在地').fill('广东 · 深圳');
    await dlg.getByRole('button', { name: '保存资料' }).click();
    await toast(h, '资料已保存');
    const order = (await h.apiRequests())
      .filter((r) => r.method === 'PUT' && (r.path === '/api/v1/user/profile' || r.path === '/api/v1/partner/profile'))
      .map((r) => r.path);
    expect(order).toEqual(['/api/v1/user/profile', '/api/v1/partner/profile']);
    const saved = (await posts(h, 'PUT', '/api/v1/partner/profile'))[0]!.body as Record<string, unknown>;
    expect([saved.nickname, Object.keys(saved.voice_samples_by_game as object).includes('CS2')]).toEqual([
      'VQ-小七',
      false,
    ]);
    await h.close();
  });
});

describe('examiner', () => {
  async function examinerTab(): Promise<Harness> {
    const h = await openProbe();
    await h.page.getByRole('button', { name: '考官', exact: true }).click();
    await h.page.getByTestId('examiner-tab').waitFor();
    return h;
  }

  it('the card masks the phone; a claim taken meanwhile (409) reloads the pool with its text; 403 returns to registration', async () => {
    const h = await examinerTab();
    expect([
      await h.page.getByTestId('examiner-id').textContent(),
      await h.page.getByTestId('examiner-phone').textContent(),
    ]).toEqual(['VQ-EX-000001', '138****0001']);
    await h.page.locator('[data-available="72"]').getByRole('button', { name: '接单' }).click();
    await toast(h, '该考核单已被其他考官接走，已刷新可接列表');
    await h.page.locator('[data-available="72"]').waitFor({ state: 'detached' });
    expect((await h.apiRequests('/api/v1/examiner/assessments/available')).length).toBeGreaterThanOrEqual(2);

    await fixture('/__fixture/fail', {
      method: 'POST',
      path: '/api/v1/examiner/assessments/:id/claim',
      status: 403,
      body: { detail: '不是考官' },
    });
    await h.page.locator('[data-available="71"]').getByRole('button', { name: '接单' }).click();
    await h.page.getByTestId('examiner-register').waitFor();
    await h.close();
  });

  it('pushed messages appear; an invalid price draft posts nothing; an http room link opens nothing', async () => {
    const h = await examinerTab();
    await h.page.getByRole('button', { name: /我的考核/ }).click();
    const row = h.page.locator('[data-assessment="61"][data-role="examiner"]');
    await row.getByTestId('assessment-messages').getByText('准备好了吗？').waitFor();
    await expect
      .poll(async () => (await sockets()).some((s) => s.path === '/api/v1/examiner/ws/examiner-assessment'))
      .toBe(true);
    await push(
      { type: 'message', assessment_id: 61, message: { id: 500, content: '考官你好' } },
      '/api/v1/examiner/ws/examiner-assessment',
    );
    await row.getByTestId('assessment-messages').getByText('考官你好').waitFor();

    await row.getByLabel('段位真实性').fill('35');
    await row.getByLabel('技能水平').fill('30');
    await row.getByLabel('形象声音').fill('25');
    await row.getByLabel('服务态度').fill('20');
    expect(await row.getByTestId('score-total').textContent()).toBe('100/100');
    await row.locator('[data-price-game="CS2"]').getByLabel('保底档位').check();
    await h.shot('assessment');
    await row.getByRole('button', { name: '提交评分' }).click();
    await row.getByRole('alert').filter({ hasText: '逐游戏定价存在非法值，未提交：CS2' }).waitFor();
    expect(await posts(h, 'POST', '/api/v1/examiner/assessments/61/decision')).toEqual([]);

    await row.getByTestId('enter-room').click();
    await new Promise((r) => setTimeout(r, 300));
    expect(await h.bridgeCalls('open_url')).toEqual([]);
    await h.close();
  });
});

describe('personal center', () => {
  const openCenter = async (phone?: string) => {
    const h = await open(phone);
    await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '个人中心' }).click();
    await h.page.getByTestId('profile-page').waitFor();
    return h;
  };

  it('shows the statistics, the live tile and the wallet cards', async () => {
    const h = await openCenter();
    await h.page.getByTestId('me-orders-total').filter({ hasText: '12,345' }).waitFor();
    expect(await h.page.getByTestId('me-hours').textContent()).toContain('100 小时');
    await h.page.getByTestId('me-serving').filter({ hasText: '订单 #31 · 已服务 01:02:' }).waitFor();
    await h.page.getByTestId('me-coin-card').filter({ hasText: '12,345' }).waitFor();
    expect(
      await h.page
        .locator('[data-profile-tab]')
        .evaluateAll((els) => els.map((e) => e.getAttribute('data-profile-tab'))),
    ).toEqual(['main', 'orders', 'recordings']);
    await h.shot('personal-center');
    await h.close();
  });

  it("without a partner profile: the user record's name, no signature, no level", async () => {
    // Two failures: the duty heartbeat also reads the profile once at sign-in.
    await fixture('/__fixture/fail', {
      method: 'GET',
      path: '/api/v1/partner/profile/me',
      status: 500,
      body: { detail: '资料服务繁忙' },
      times: 2,
    });
    const h = await openCenter('13800000002');
    const alert = h.page.locator('.me-alert');
    await alert.filter({ hasText: '资料服务繁忙' }).waitFor();
    await alert.getByRole('button', { name: '重试' }).click();
    await alert.waitFor({ state: 'detached' });
    await h.page.getByTestId('me-idle').waitFor();
    expect(await h.page.getByTestId('me-name').textContent()).toBe('新玩家');
    expect(await h.page.locator('.me-bio').count()).toBe(0);
    expect(await h.page.locator('.me-head [data-level]').count()).toBe(0);
    await h.shot('personal-center-new');
    await h.close();
  });
});
