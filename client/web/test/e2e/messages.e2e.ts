// Private messages against the fake API: the unread counters behind the "消息" badge, the message
// sound, and the shared chat socket reopening after a drop.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'demo' });
});
afterAll(closeBrowser);

const ME = 1001;
const ready = (h: Harness) => h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
const badge = (h: Harness) => h.page.getByRole('button', { name: /^消息/ }).locator('.shell-badge');
const badgeText = (h: Harness) => badge(h).innerText({ timeout: 1000 }).catch(() => '');

// Records every sound the page starts (src and volume).
const RECORD_SOUNDS = `
  window.__sounds = [];
  HTMLMediaElement.prototype.play = function () { window.__sounds.push({ src: this.src, volume: this.volume }); return Promise.resolve(); };
`;
const sounds = (h: Harness) => h.page.evaluate(() => (window as unknown as { __sounds: Array<{ src: string; volume: number }> }).__sounds);

function pushMessage(id: number, sessionId: number, sender: number) {
  return fixture('/__fixture/ws/send', {
    path: '/ws/chat',
    userId: ME,
    message: { type: 'message', session_id: sessionId, message: { id, session_id: sessionId, sender_id: sender, content: '在吗', created_at: '2024-10-02 10:00:00' } },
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
    expect((await sounds(h)).map((s) => new URL(s.src).pathname)).toEqual(['/sounds/message.mp3']);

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
    const lists = async () => (await h.apiRequests('/api/v1/chat/sessions')).filter((r) => r['method'] === 'GET').length;
    expect(await lists()).toBe(1);

    // The peer's two messages are read elsewhere meanwhile; the reload shows it.
    const { token } = (await fixture('/__fixture/token', { phone: '13800000001' })) as { token: string };
    await fetch(`${h.apiUrl}/api/v1/chat/sessions/301/read`, { method: 'POST', headers: { Authorization: `Bearer ${token}` } });
    await fixture('/__fixture/ws/close', { path: '/ws/chat', userId: ME, code: 1011 });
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
    expect((await rows.allInnerTexts()).map((t) => t.split('\n')[0])).toEqual(['维护通知', '系统通知', '国庆双倍灵石', '订单已完成', '平台规则更新', '充值到账']);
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
