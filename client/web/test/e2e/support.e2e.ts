// The support center against the fake API in a browser: socket messages and the unread badge, a
// first message with its automatic reply, picture-only sending, closed conversations, after-sales
// with recording evidence and the escalation to a case. Screenshot: support.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness, WAIT_MS } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

const PNG = readFileSync(resolve(__dirname, '../../public/logo.png'));
const toast = (h: Harness, text: string) =>
  h.page.getByRole('status').filter({ hasText: text }).first().waitFor({ timeout: WAIT_MS });
const posts = async (h: Harness, path: string) => (await h.apiRequests(path)).filter((r) => r['method'] === 'POST');
const badge = (h: Harness) => h.page.getByRole('button', { name: /客服/ }).first().locator('.shell-badge');

async function openSupport(): Promise<Harness> {
  const h = await openPage('main', { session: '13800000001', commands: { open_url: null, request_login: null } });
  await h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
  await h.page.locator('.shell-icon-btn').filter({ hasText: '客服' }).click();
  await h.page.getByTestId('support-page').waitFor();
  return h;
}
const conv = (h: Harness, id: number) => h.page.locator(`[data-testid="sup-conv"][data-conv="${id}"]`);

describe('conversations', () => {
  it('a socket message for an unselected conversation raises its count and the badge', async () => {
    const h = await openSupport();
    await h.page.getByTestId('sup-msg').filter({ hasText: '您好，请问还有什么可以帮您？' }).waitFor();
    await h.page.getByTestId('sup-status').filter({ hasText: '工号007 为您服务' }).waitFor();
    await expect.poll(() => badge(h).count()).toBe(0);
    await expect.poll(async () => (await h.apiRequests('/api/v1/support/ws')).length).toBeGreaterThan(0);
    await h.shot('support');
    await fixture('/__fixture/ws/send', {
      path: '/api/v1/support/ws',
      message: {
        type: 'new_message',
        message: {
          id: 700,
          conversation_id: 10,
          sender: 'admin',
          sender_admin_id: 7,
          content: '补充一句',
          created_at: '2026-12-26T12:00:00+08:00',
        },
      },
    });
    await conv(h, 10).getByTestId('sup-conv-unread').filter({ hasText: '1' }).waitFor();
    await conv(h, 10).getByText('补充一句').waitFor();
    await badge(h).filter({ hasText: '1' }).waitFor();
    expect(await h.page.getByTestId('sup-msg').filter({ hasText: '补充一句' }).count()).toBe(0);
    await h.close();
  });

  it('a first message creates the conversation, followed by the automatic reply', async () => {
    const h = await openSupport();
    await conv(h, 11).waitFor();
    await h.page.getByRole('button', { name: '新建会话' }).click();
    await h.page.getByText('暂无消息，描述你的问题即可开始').waitFor();
    await h.page.getByTestId('sup-text').fill('提现多久到账');
    await h.page.getByTestId('sup-text').press('Enter');
    await h.page.getByTestId('sup-msg').filter({ hasText: '智能客服已收到' }).waitFor();
    const rows = h.page.getByTestId('sup-conv');
    await expect.poll(() => rows.first().getAttribute('data-conv')).toBe('20');
    expect(await rows.first().getAttribute('class')).toContain('on');
    expect(await h.page.getByTestId('sup-msg').allInnerTexts()).toEqual([
      expect.stringContaining('提现多久到账'),
      expect.stringContaining('智能客服已收到'),
    ]);
    expect((await posts(h, '/api/v1/support/conversations'))[0]?.['body']).toEqual({ content: '提现多久到账' });
    await h.close();
  });

  it('a picture alone goes as "图片消息" and shows without that text', async () => {
    const h = await openSupport();
    await h.page.getByTestId('sup-msg').first().waitFor();
    await h.page.getByTestId('sup-image').setInputFiles({ name: 'a.png', mimeType: 'image/png', buffer: PNG });
    await h.page.getByRole('img', { name: '已选择图片' }).waitFor();
    await h.page.getByRole('button', { name: '发送', exact: true }).click();
    const mine = h.page.locator('[data-testid="sup-msg"][data-sender="user"]').last();
    await mine.getByRole('img', { name: '图片' }).waitFor();
    expect(await mine.innerText()).not.toContain('图片消息');
    const body = (await posts(h, '/api/v1/support/conversations/11/messages'))[0]?.['body'] as Record<string, string>;
    expect(body.content).toBe('图片消息');
    expect(body.image_base64).toMatch(/^data:image\/jpeg;base64,/);
    await h.close();
  });

  it('a closed conversation cannot send', async () => {
    const h = await openSupport();
    await conv(h, 10).click();
    await h.page.getByTestId('sup-status').filter({ hasText: '会话已关闭' }).waitFor();
    await h.page.getByText('历史会话不可继续发送，请点左侧“新建会话”发起咨询。').waitFor();
    expect(await h.page.getByTestId('sup-text').isDisabled()).toBe(true);
    expect(await h.page.getByTestId('sup-text').getAttribute('placeholder')).toBe('会话已关闭');
    expect(await h.page.getByRole('button', { name: '转人工' }).isDisabled()).toBe(true);
    await h.close();
  });
});

describe('after-sales', () => {
  it('a request with the order recording links its segments to the new request', async () => {
    const h = await openSupport();
    await h.page.getByRole('tab', { name: '售后单' }).click();
    await h.page.getByTestId('sup-as-item').first().waitFor();
    await h.page.getByRole('button', { name: '申请售后' }).click();
    const dlg = h.page.getByRole('dialog', { name: '申请售后' });
    await dlg.getByText('订单状态：completed · 支付状态：paid').waitFor();
    await dlg.getByTestId('sup-as-evidence').getByText('录制于 2026.12.20 10:05 · 保留至 2026.12.30').waitFor();
    await dlg.getByRole('button', { name: '添加为证据' }).click();
    await dlg.getByText('这段录音会随售后一起提交给客服。').waitFor();
    await dlg.getByRole('textbox').fill('打手迟到一小时');
    await dlg.getByRole('button', { name: '提交售后申请' }).click();
    await toast(h, '售后申请已提交');
    await dlg.waitFor({ state: 'detached' });
    expect((await posts(h, '/api/v1/support/after-sales'))[0]?.['body']).toEqual({
      order_id: 3101,
      reason: '打手迟到一小时',
      reason_type: '未按时履约',
    });
    expect((await posts(h, '/api/v1/voice-audios/segments/501/evidence')).map((r) => r['body'])).toEqual([
      { target_kind: 'after_sales', target_id: 3 },
    ]);
    await h.page.getByTestId('sup-as-item').filter({ hasText: '售后单 #3' }).waitFor();
    await h.close();
  });

  it('"申请仲裁" files a case and opens 评审团; a second case for the order is refused', async () => {
    const h = await openSupport();
    await h.page.getByRole('tab', { name: '售后单' }).click();
    const item = (id: number) => h.page.locator(`[data-testid="sup-as-item"][data-request="${id}"]`);
    // A 409 reads the fixed text, whatever the server says.
    await fixture('/__fixture/fail', {
      method: 'POST',
      path: '/api/v1/arbitration/create',
      status: 409,
      body: { detail: '冲突：重复提交', code: 'CASE_EXISTS' },
      times: 1,
    });
    await item(1).getByRole('button', { name: '申请仲裁' }).click();
    await toast(h, '该订单已有仲裁案件');
    expect(await h.page.getByText('冲突：重复提交').count()).toBe(0);
    await item(2).getByRole('button', { name: '申请仲裁' }).click();
    await toast(h, '仲裁申请已提交');
    await h.page.getByTestId('arbitration-page').waitFor();
    expect(await h.page.evaluate(() => window.location.hash)).toBe('#/arbitration');
    expect((await posts(h, '/api/v1/arbitration/create')).map((r) => r['body'])).toEqual([
      { order_id: 3102, demand: '', side: 'applicant' },
      { order_id: 3104, demand: '', side: 'applicant' },
    ]);
    await h.close();
  });

  it('with the arbitration flag off the button reads "联系客服" and goes to the conversations', async () => {
    await fixture('/__fixture/flags', { arbitration: false });
    const h = await openSupport();
    await h.page.getByRole('tab', { name: '售后单' }).click();
    await h.page.getByTestId('sup-as-item').first().getByRole('button', { name: '联系客服' }).click();
    await h.page.getByTestId('sup-pane').waitFor();
    expect(await posts(h, '/api/v1/arbitration/create')).toHaveLength(0);
    await h.close();
  });
});
