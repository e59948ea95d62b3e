// Private messages against the fake API: the unread counters behind the "消息" badge, the message
// sound, and the shared chat socket reopening after a drop.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

const ME = 1001;
const toast = (h: Harness, text: string) => h.page.getByRole('status').filter({ hasText: text }).waitFor();
const ready = (h: Harness) => h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
const badge = (h: Harness) => h.page.getByRole('button', { name: /^消息/ }).locator('.shell-badge');
const badgeText = (h: Harness) =>
  badge(h)
    .innerText({ timeout: 1000 })
    .catch(() => '');

// Records every sound the page starts (src and volume); the application volume is 0.35.
const RECORD_SOUNDS = `
  localStorage.setItem('audio_volume', '0.35');
  window.__sounds = [];
  HTMLMediaElement.prototype.play = function () { window.__sounds.push({ src: this.src, volume: this.volume }); return Promise.resolve(); };
`;
const sounds = (h: Harness) =>
  h.page.evaluate(() => (window as unknown as { __sounds: Array<{ src: string; volume: number }> }).__sounds);

function pushMessage(id: number, sessionId: number, sender: number) {
  return fixture('/__fixture/ws/send', {
    path: '/ws/chat',
    userId: ME,
    message: {
      type: 'message',
      session_id: sessionId,
      message: { id, session_id: sessionId, sender_id: sender, content: '在吗', created_at: '2024-10-02 10:00:00' },
    },
  });
}

async function signedIn(): Promise<Harness> {
  const h = await openPage('main', { session: '13800000001', beforeLoad: RECORD_SOUNDS });
  await ready(h);
  await h.page.locator('[data-service-ready="unreadCounter"]').waitFor({ state: 'attached' });
  return h;
}

describe('unread counters and the message sound', () => {
  it("counts peers' and system unread, raises the badge for another peer's message with the sound, not for the user's own", async () => {
    const h = await signedIn();
    // 2 unread in one session, 2 unread notifications, 3 unread announcements.
    await expect.poll(() => badgeText(h)).toBe('7');
    const sessionLists = (await h.apiRequests('/api/v1/chat/sessions')).filter((r) => r['method'] === 'GET');
    expect(sessionLists).toHaveLength(1);

    await pushMessage(500, 302, 2002);
    await expect.poll(() => badgeText(h)).toBe('8');
    expect((await sounds(h)).map((s) => [new URL(s.src).pathname, s.volume])).toEqual([['/sounds/message.mp3', 0.35]]);

    await pushMessage(501, 302, ME);
    await pushMessage(502, 302, 2002);
    await expect.poll(() => badgeText(h)).toBe('9');
    expect(await sounds(h)).toHaveLength(2);
    await h.close();
  });

  it('a dropped chat socket reopens within 3 s and the sessions reload', async () => {
    const h = await signedIn();
    await expect.poll(() => badgeText(h)).toBe('7');
    await h.page.clock.install();
    const lists = async () =>
      (await h.apiRequests('/api/v1/chat/sessions')).filter((r) => r['method'] === 'GET').length;
    expect(await lists()).toBe(1);

    // The peer's two messages are read elsewhere meanwhile; the reload shows it.
    const { token } = (await fixture('/__fixture/token', { phone: '13800000001' })) as { token: string };
    await fetch(`${h.apiUrl}/api/v1/chat/sessions/301/read`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}` },
    });
    await fixture('/__fixture/ws/close', { path: '/ws/chat', userId: ME, code: 1011 });
    // Let the close frame reach the page before its clock moves, so the reopen counts from it.
    await h.page.waitForTimeout(300);
    await h.page.clock.runFor(2900);
    expect(await lists()).toBe(1);
    await h.page.clock.runFor(200);
    await expect.poll(lists).toBe(2);
    await expect.poll(() => badgeText(h)).toBe('5');
    await h.close();
  });
});

describe('notification panel', () => {
  it('lists both kinds newest first with the invite masked, sets the system unread, and marks a clicked one read once', async () => {
    await fixture('/__fixture/flags', { channel: false });
    const h = await signedIn();
    await expect.poll(() => badgeText(h)).toBe('7');
    await h.page.locator('.shell-account-btn').click();
    await h.page.getByRole('menuitem', { name: '通知中心' }).click();
    const panel = h.page.getByTestId('notification-panel');
    const rows = panel.locator('.msg-panel-item');
    await rows.first().waitFor();
    expect((await rows.allInnerTexts()).map((t) => t.split('\n')[0])).toEqual([
      '维护通知',
      '系统通知',
      '国庆双倍灵石',
      '订单已完成',
      '平台规则更新',
      '充值到账',
    ]);
    expect(await rows.nth(1).innerText()).toContain('你有一条新的通知');
    await h.shot('notification-panel');

    await fixture('/__fixture/delay', { method: 'PUT', path: '/api/v1/worker/notifications/11/read', ms: 300 });
    await rows.nth(3).click();
    await rows.nth(3).click();
    await expect.poll(() => rows.nth(3).getAttribute('data-read')).toBe('yes');
    await expect.poll(() => badgeText(h)).toBe('6');
    await rows.nth(3).click();
    await rows.nth(0).click();
    await expect.poll(() => rows.nth(0).getAttribute('data-read')).toBe('yes');
    await expect.poll(() => badgeText(h)).toBe('5');
    const marks = (await h.apiRequests()).map((r) => `${r['method']} ${r['path']}`).filter((r) => r.endsWith('/read'));
    expect(marks).toEqual(['PUT /api/v1/worker/notifications/11/read', 'POST /api/v1/announcements/3/read']);
    await h.close();
  });
});

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);
const overlay = (h: Harness) => h.page.getByTestId('messages-overlay');
const row = (h: Harness, text: string) => overlay(h).locator('.msg-row').filter({ hasText: text });
const posts = async (h: Harness, sessionId: number) =>
  (await h.apiRequests(`/api/v1/chat/sessions/${sessionId}/messages`))
    .filter((r) => r['method'] === 'POST')
    .map((r) => r['body'] as Record<string, unknown>);

async function openOverlay(): Promise<Harness> {
  const h = await signedIn();
  await expect.poll(() => badgeText(h)).toBe('7');
  await h.page.getByRole('button', { name: /^消息/ }).click();
  await row(h, '阿北').waitFor();
  return h;
}

describe('messages overlay', () => {
  it('the chat header shows the peer\'s avatar; "立即下单" opens the place-order dialog over the chat', async () => {
    const h = await openOverlay();
    await row(h, '阿北').click();
    await overlay(h).getByTestId('msg-peer-avatar').waitFor();
    await overlay(h).getByRole('button', { name: '立即下单' }).click();
    const dialog = h.page.getByRole('dialog', { name: '确认下单' });
    await dialog.waitFor();
    expect(await h.page.locator('[data-page-root="partner"]').count()).toBe(0);
    await h.page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await overlay(h).isVisible()).toBe(true);
    await h.close();
  });

  it('lists channels and sessions, sends optimistically once, and removes a failed send with its text', async () => {
    await fixture('/__fixture/flags', { channel: false });
    const h = await openOverlay();
    expect(await overlay(h).locator('.msg-row-name').allInnerTexts()).toEqual([
      '活动公告',
      '官方公告',
      '系统通知',
      '阿北',
      '白露2',
    ]);
    await h.shot('messages-list');

    // The masked invite in its channel; opening the channel marks its items read.
    await row(h, '系统通知').click();
    await overlay(h).getByTestId('channel-items').getByText('你有一条新的通知').waitFor();
    expect(await overlay(h).getByText('频道邀请').count()).toBe(0);
    await overlay(h).getByText('官方消息为只读内容；如需人工帮助，请前往客服中心。').waitFor();

    await row(h, '阿北').click();
    const list = overlay(h).getByTestId('chat-messages');
    await list.getByText('可以带你上分').waitFor();
    const input = overlay(h).getByRole('textbox', { name: '消息内容' });

    // The open session's peer writes: merged in, no badge; another peer's message raises it.
    await expect.poll(() => badgeText(h)).toBe('2');
    await pushMessage(600, 301, 2001);
    await list.getByText('在吗').waitFor();
    await pushMessage(601, 302, 2002);
    await expect.poll(() => badgeText(h)).toBe('3');

    // Enter during an IME composition sends nothing.
    await input.fill('ni');
    await input.evaluate((el) =>
      el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true })),
    );
    await h.page.waitForTimeout(200);
    expect(await posts(h, 301)).toEqual([]);

    await fixture('/__fixture/delay', { method: 'POST', path: '/api/v1/chat/sessions/301/messages', ms: 400 });
    await input.fill('  今晚八点  ');
    await input.press('Enter');
    await list.locator('.msg-mine').filter({ hasText: '今晚八点' }).getByText('发送中…').waitFor();
    expect(await input.inputValue()).toBe('');
    await list.locator('.msg-mine').filter({ hasText: '今晚八点' }).getByText('已送达').waitFor();
    await h.page.waitForTimeout(300); // the socket's echo of the same message
    expect(await list.locator('.msg-mine').filter({ hasText: '今晚八点' }).count()).toBe(1);
    expect(await posts(h, 301)).toEqual([{ content: '今晚八点' }]);
    await h.shot('messages-chat');

    await fixture('/__fixture/fail', {
      method: 'POST',
      path: '/api/v1/chat/sessions/301/messages',
      status: 500,
      body: {},
      times: 1,
    });
    await input.fill('这条会失败');
    await overlay(h).getByRole('button', { name: '发送', exact: true }).click();
    await overlay(h).getByRole('alert').filter({ hasText: '发送失败 (500)' }).waitFor();
    expect(await list.getByText('这条会失败').count()).toBe(0);
    await h.close();
  });

  it('sends a picture without text, and "一键已读" clears the badge', async () => {
    const h = await openOverlay();
    await row(h, '白露2').click();
    await overlay(h).getByTestId('chat-messages').getByText('明天见').waitFor();
    await overlay(h).getByLabel('选择图片').setInputFiles({ name: 'p.png', mimeType: 'image/png', buffer: PNG });
    await overlay(h).getByText('已选择图片').waitFor();
    await overlay(h).getByRole('button', { name: '发送', exact: true }).click();
    await expect.poll(async () => (await posts(h, 302)).length).toBe(1);
    const [body] = await posts(h, 302);
    expect(body!['content']).toBe('');
    expect(String(body!['image_base64'])).toMatch(/^data:image\//);

    await overlay(h).getByRole('button', { name: '一键已读' }).click();
    await toast(h, '已全部标为已读');
    await expect.poll(() => badgeText(h)).toBe('');
    expect(await overlay(h).getByRole('button', { name: '一键已读' }).isDisabled()).toBe(true);

    await overlay(h).getByRole('button', { name: '关闭消息中心' }).click();
    await overlay(h).waitFor({ state: 'detached' });
    expect(await h.page.getByTestId('main-root').getAttribute('data-page')).toBe('overview');
    await h.close();
  });
});
