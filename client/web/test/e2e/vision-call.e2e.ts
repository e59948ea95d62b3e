// The call overlay over the chat stage's voice dialogue, in chromium with its fake capture device
// fed a looping tone-burst WAV (one burst ≈ one utterance every 3 s) and scripted `asr_recognize`
// answers: the call waits for an answer, the name answers it, mute stops recognition, Escape hangs
// up and restores voice input. Screenshot: vision-call-muted.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage } from './harness';
import { launchWithToneBursts } from './fakeCapture';

const NAME = '凌霜';

beforeAll(launchWithToneBursts);
afterAll(closeBrowser);
beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});

describe('call overlay', () => {
  it('waits, is answered by the name, mutes without recognising and hangs up on Escape', async () => {
    const h = await openPage('main', {
      session: '13800000001',
      beforeBridge: `window.__asrTexts = ${JSON.stringify([NAME])};
        window.__VELQ_FAKE_CONFIG__.commands.asr_recognize = () => window.__asrTexts.shift() ?? '';`,
    });
    await h.context.grantPermissions(['microphone']);
    h.page.setDefaultTimeout(15000);
    await h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
    await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: 'AI陪伴' }).click();
    await h.page.locator('[data-id="lin-shuang"]').getByRole('button', { name: '开始对话' }).click();
    await h.page.getByTestId('chat-stage').waitFor();
    expect(await h.page.getByTestId('voice-state').count()).toBe(0);

    await h.page.getByTestId('call-button').click();
    const call = h.page.getByRole('dialog', { name: `与 ${NAME} 通话` });
    const status = call.getByTestId('call-status');
    expect(await status.textContent()).toBe('正在等待对方接听…');
    expect(await h.page.evaluate(() => document.activeElement?.getAttribute('title'))).toBe('挂断');
    await expect
      .poll(() => status.textContent(), { timeout: 30_000 })
      .toMatch(/^通话中 00:\d\d · (聆听中|思考中|说话中|等待唤醒)$/);

    await call.getByRole('button', { name: '静音' }).click();
    await expect.poll(() => status.textContent()).toMatch(/^通话中 00:\d\d · 已静音$/);
    const heard = (await h.bridgeCalls('asr_recognize')).length;
    await new Promise((r) => setTimeout(r, 4500));
    expect((await h.bridgeCalls('asr_recognize')).length).toBe(heard);
    expect(await call.getByRole('button', { name: '静音' }).getAttribute('title')).toBe('取消静音');
    await h.shot('vision-call-muted');

    await h.page.keyboard.press('Escape');
    await call.waitFor({ state: 'detached' });
    await expect.poll(() => h.page.getByTestId('voice-state').count()).toBe(0);
    await h.close();
  });

  it('a refused microphone shows its failure in the open call; the title bar stays reachable above the call', async () => {
    const h = await openPage('main', {
      session: '13800000001',
      beforeLoad: `navigator.mediaDevices.getUserMedia = async () => { throw new DOMException('denied', 'NotAllowedError'); };`,
    });
    h.page.setDefaultTimeout(15000);
    await h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
    await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: 'AI陪伴' }).click();
    await h.page.locator('[data-id="lin-shuang"]').getByRole('button', { name: '开始对话' }).click();
    await h.page.getByTestId('call-button').click();
    const call = h.page.getByRole('dialog', { name: `与 ${NAME} 通话` });
    // The refusal's own message (else "麦克风访问失败").
    await call.getByTestId('call-error').filter({ hasText: 'denied' }).waitFor();
    // The window buttons are what a press there reaches, not the call.
    for (const name of ['最小化', '最大化', '关闭']) {
      const btn = h.page.getByTestId('titlebar').getByRole('button', { name, exact: true });
      expect(
        await btn.evaluate((el) => {
          const r = el.getBoundingClientRect();
          return el.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
        }),
        name,
      ).toBe(true);
    }
    await h.shot('vision-call-no-mic');
    await call.getByRole('button', { name: '挂断' }).click();
    await call.waitFor({ state: 'detached' });
    await h.close();
  });
});
