// The "评审团" page against the fake API in a browser: hash routes, favourites and sharing, the
// visitor view, the case socket, voting, the respondent's demand, recordings, citing, filing and
// the juror dialog. Screenshots: arbitration-list, arbitration-detail, arbitration-filing.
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
const posts = async (h: Harness, path: string, method = 'POST') =>
  (await h.apiRequests(path)).filter((r) => r['method'] === method);

async function open(hash: string, opts: { beforeLoad?: string } = {}): Promise<Harness> {
  const h = await openPage('main', { session: '13800000001', commands: { open_url: null }, ...opts });
  await h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
  await h.page.evaluate((x) => {
    window.location.hash = x;
  }, hash);
  await h.page.getByTestId('arbitration-page').waitFor();
  return h;
}
const detail = (h: Harness) => h.page.getByTestId('arb-detail');

describe('case list', () => {
  it('"?view=history" opens 我的; a card\'s share link lands on the clipboard', async () => {
    const h = await open('#/arbitration?view=history');
    await h.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await expect.poll(() => h.page.getByRole('tab', { name: '我的' }).getAttribute('aria-selected')).toBe('true');
    const card = h.page.getByTestId('arb-card').filter({ hasText: '原告诉求：争议类型：订单全免' });
    await card.waitFor();
    await h.page.getByTestId('arb-stat-cases').filter({ hasText: '5' }).waitFor();
    await h.shot('arbitration-list');
    await card.getByRole('button', { name: '分享' }).click();
    await toast(h, '案件链接已复制');
    const link = await h.page.evaluate(() => navigator.clipboard.readText());
    expect(link).toMatch(/\/index\.html#\/arbitration\/detail\/41$/);
    await h.close();
  });

  it("switching tabs clears the previous tab's cards while the new list loads", async () => {
    const h = await open('#/arbitration?view=history');
    await h.page.getByTestId('arb-card').first().waitFor();
    await fixture('/__fixture/delay', { path: '/api/v1/arbitration/public', ms: 1500 });
    await h.page.getByRole('tab', { name: '全部' }).first().click();
    await h.page.getByTestId('arb-empty').filter({ hasText: '加载中…' }).waitFor();
    expect(await h.page.getByTestId('arb-card').count()).toBe(0);
    await expect
      .poll(() => h.page.getByTestId('arb-empty').filter({ hasText: '加载中…' }).count(), { timeout: 30_000 })
      .toBe(0);
    await h.close();
  });

  it('a failed un-favourite in the favourite view puts the card back', async () => {
    const { token } = (await fixture('/__fixture/token', { phone: '13800000001' })) as { token: string };
    const h = await open('#/arbitration');
    await fetch(`${h.apiUrl}/api/v1/arbitration/41/favorite`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}` },
    });
    await fixture('/__fixture/fail', {
      method: 'DELETE',
      path: '/api/v1/arbitration/:id/favorite',
      status: 500,
      body: { detail: '收藏服务繁忙' },
      times: 1,
    });
    await fixture('/__fixture/delay', { method: 'DELETE', path: '/api/v1/arbitration/:id/favorite', ms: 400 });
    await h.page.getByRole('tab', { name: '收藏' }).click();
    const cards = h.page.getByTestId('arb-card');
    await cards.first().waitFor();
    expect(await cards.count()).toBe(1);
    await cards.first().getByRole('button', { name: '已收藏' }).click();
    await expect.poll(() => cards.count()).toBe(0);
    await toast(h, '收藏服务繁忙');
    await expect.poll(() => cards.count()).toBe(1);
    await h.close();
  });
});

describe('case detail', () => {
  it('case 42 opened with "?public=1" is a visitor\'s: no socket, no comment input, no stance', async () => {
    const h = await open('#/arbitration/detail/42?public=1');
    await detail(h).filter({ hasText: '客服判定 · 一票决定' }).waitFor();
    expect(await detail(h).getAttribute('data-public')).toBe('yes');
    expect(await h.page.getByTestId('arb-comment-input').count()).toBe(0);
    expect(await h.page.getByTestId('arb-stance').count()).toBe(0);
    await detail(h)
      .getByText('还没有人评论')
      .or(detail(h).getByText('支持被告', { exact: true }))
      .first()
      .waitFor();
    expect((await h.apiRequests('/ws/arbitration')).length).toBe(0);
    expect((await h.apiRequests('/api/v1/arbitration/public/detail')).length).toBeGreaterThan(0);
    await h.close();
  });

  it('a served (https) evidence picture zooms in the page, not in an outside window', async () => {
    const h = await open('#/arbitration');
    const served = `${h.apiUrl}/arbitration/evidence-1.png`;
    const d = (await (await fetch(`${h.apiUrl}/api/v1/arbitration/public/detail?caseId=42`)).json()) as {
      evidence: Array<{ image_url?: string }>;
    };
    const body = { ...d, evidence: d.evidence.map((e) => (e.image_url ? { ...e, image_url: served } : e)) };
    await fixture('/__fixture/fail', { method: 'GET', path: '/api/v1/arbitration/public/detail', status: 200, body });
    await h.page.evaluate(() => {
      window.location.hash = '#/arbitration/detail/42?public=1';
    });
    await detail(h).locator('.arb-shot').first().click();
    const zoom = h.page.getByTestId('arb-zoom');
    await zoom.waitFor();
    expect(await zoom.locator('img').getAttribute('src')).toBe(served);
    expect(await h.bridgeCalls('open_url')).toEqual([]);
    await zoom.getByRole('button', { name: '关闭' }).click();
    await zoom.waitFor({ state: 'detached' });
    await h.close();
  });

  it("a pushed comment appears once; another case's does not", async () => {
    const h = await open('#/arbitration/detail/41');
    await detail(h).and(h.page.locator('[data-socket="open"]')).waitFor();
    await h.shot('arbitration-detail');
    const frame = (caseId: number, id: number, content: string) => ({
      type: 'message',
      data: {
        case_id: caseId,
        message: { id, sender_uid: 7, nickname: '围观者', content, create_at: '2026-12-26T12:00:00+08:00' },
      },
    });
    await fixture('/__fixture/ws/send', { path: '/ws/arbitration', message: frame(41, 900, '推送的评论') });
    await fixture('/__fixture/ws/send', { path: '/ws/arbitration', message: frame(41, 900, '推送的评论') });
    await fixture('/__fixture/ws/send', { path: '/ws/arbitration', message: frame(43, 901, '别的案件') });
    await h.page.getByTestId('arb-comment').filter({ hasText: '推送的评论' }).waitFor();
    await h.page.waitForTimeout(300);
    expect(await h.page.getByTestId('arb-comment').filter({ hasText: '推送的评论' }).count()).toBe(1);
    expect(await h.page.getByTestId('arb-comment').filter({ hasText: '别的案件' }).count()).toBe(0);
    await h.close();
  });

  it('voting the same side twice tells so without a second request', async () => {
    const h = await open('#/arbitration/detail/44');
    const stance = h.page.getByTestId('arb-stance');
    await stance.getByRole('button', { name: '支持原告' }).click();
    await detail(h).getByRole('status').filter({ hasText: '已支持原告' }).waitFor();
    await stance.getByText('已表态：支持原告').waitFor();
    await stance.getByRole('button', { name: '支持原告' }).click();
    await detail(h).getByRole('status').filter({ hasText: '你已表态，如需改投请先撤回' }).waitFor();
    expect(await posts(h, '/api/v1/arbitration/44/jury_vote')).toHaveLength(1);
    await h.close();
  });

  it('the respondent edits the demand while evidence is open, not in the hearing', async () => {
    const h = await open('#/arbitration/detail/45');
    const input = h.page.getByTestId('arb-demand-input');
    await input.fill('  我按时完成了服务  ');
    await h.page.getByRole('button', { name: '保存诉求' }).click();
    await expect
      .poll(async () => (await posts(h, '/api/v1/arbitration/45/demand'))[0]?.['body'])
      .toEqual({ demand: '我按时完成了服务' });
    await h.page.evaluate(() => {
      window.location.hash = '#/arbitration/detail/43';
    });
    await detail(h).and(h.page.locator('[data-case="43"]')).getByText('没有辱骂。').waitFor();
    expect(await input.count()).toBe(0);
    await h.close();
  });

  it('a refused play() asks for another click', async () => {
    const refuse = `HTMLMediaElement.prototype.play = function () { return Promise.reject(new DOMException('refused', 'NotAllowedError')); };`;
    const h = await open('#/arbitration/detail/41', { beforeLoad: refuse });
    await h.page.getByRole('button', { name: '播放／暂停第 1 段录音' }).click();
    await detail(h).getByRole('status').filter({ hasText: '浏览器拦截了播放，请再点一次' }).waitFor();
    expect((await h.apiRequests('/api/v1/arbitration/public/evidence/ga-41-1/file')).length).toBe(1);
    await h.close();
  });

  it('citing the order recording links its segments to the case', async () => {
    const h = await open('#/arbitration/detail/45');
    await h.page.getByRole('button', { name: '引为我的证据' }).click();
    await detail(h).getByRole('status').filter({ hasText: '已引为我的证据' }).waitFor();
    const sent = await posts(h, '/api/v1/voice-audios/segments/502/evidence');
    expect(sent.map((r) => r['body'])).toEqual([{ target_kind: 'arbitration', target_id: 45 }]);
    await h.page.getByRole('button', { name: '✓ 已引为证据 · 取消' }).waitFor();
    await h.close();
  });
});

describe('filing and the juror dialog', () => {
  const image = (n: number) => ({ name: `shot-${n}.png`, mimeType: 'image/png', buffer: PNG });

  it('8 images keep 6 with the limit message; 2 of 3 failing uploads are reported and the case opens', async () => {
    const h = await open('#/arbitration');
    await h.page.locator('.arb-side').getByRole('button', { name: '发起评审' }).click();
    const dlg = h.page.getByRole('dialog', { name: '发起评审' });
    await dlg.getByRole('option').filter({ hasText: 'VQ3104' }).click();
    await dlg.getByText('已选订单 VQ3104').waitFor();
    await dlg.getByRole('button', { name: '下一步' }).click();
    await dlg.getByTestId('arb-filing-images').setInputFiles([1, 2, 3, 4, 5, 6, 7, 8].map(image));
    await toast(h, '最多上传 6 张');
    await expect.poll(() => dlg.locator('.arb-thumb').count()).toBe(6);
    for (let i = 0; i < 3; i++) await dlg.getByRole('button', { name: '移除第 1 张图片' }).click();
    await expect.poll(() => dlg.locator('.arb-thumb').count()).toBe(3);
    await dlg.getByRole('textbox').fill('短');
    await dlg.getByRole('button', { name: '提交评审' }).click();
    await dlg.getByText('至少 15 字（当前 1 字）。请客观陈述。').waitFor();
    await dlg.getByRole('textbox').fill('打手中途掉线四十分钟，对局没有打完，要求退款。');
    await h.shot('arbitration-filing');
    await fixture('/__fixture/fail', {
      method: 'POST',
      path: '/api/v1/arbitration/:id/evidence',
      status: 500,
      times: 2,
    });
    await dlg.getByRole('button', { name: '提交评审' }).click();
    await toast(h, '评审已提交（2 张证据上传失败）');
    await detail(h).and(h.page.locator('[data-case="100"]')).waitFor();
    expect(await h.page.evaluate(() => window.location.hash)).toBe('#/arbitration/detail/100');
    const created = await posts(h, '/api/v1/arbitration/create');
    expect(created[0]?.['body']).toEqual({
      order_id: 3104,
      demand: '争议类型：订单全免。打手中途掉线四十分钟，对局没有打完，要求退款。',
      side: 'applicant',
    });
    expect(await posts(h, '/api/v1/arbitration/100/evidence')).toHaveLength(3);
    await h.close();
  });

  it('a user registered 3 days ago is told that 4 days are missing', async () => {
    await fixture('/fake-arbitration/registered-days', { user_id: 1001, days: 3 });
    const h = await open('#/arbitration');
    await h.page.getByRole('button', { name: '已通过评审员审核' }).click();
    const dlg = h.page.getByRole('dialog', { name: '你已成为评审员' });
    await dlg.getByText('还差 4 天').waitFor();
    await dlg.getByText('已注册 3 天').waitFor();
    await h.page.keyboard.press('Escape');
    await dlg.waitFor({ state: 'detached' });
    await h.close();
  });
});
