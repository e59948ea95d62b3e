// Voice halls in a browser against the fake API: an owner and a listener in one hall, live seat
// audio through the hub, the seat-3 tone lighting the seat, a refused microphone, the loss
// notice after the owner clears a seat, entry by a wrong code, the live microphone's recognised
// text, and a refused autoplay resumed by "点击开启声音". The fake microphone is an oscillator
// stream (a 1 s tone then silence, or silence). Screenshots: voicehall-list, voicehall-editor,
// voicehall-room.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { silentWav } from '../fixtures/wav.mjs';
import { closeBrowser, fixture, openPage, type Harness, type OpenOptions, WAIT_MS } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

type Mic = 'tone' | 'silence' | 'refuse';

/** getUserMedia answered by an oscillator: a tone for `toneMs`, then silence; or a refusal. */
const fakeMic = (mic: Mic, toneMs = 1000) => `
  (() => {
    const md = navigator.mediaDevices;
    if (!md) return;
    md.getUserMedia = async () => {
      if (${JSON.stringify(mic)} === 'refuse') throw new DOMException('denied', 'NotAllowedError');
      const ctx = new AudioContext();
      await ctx.resume().catch(() => {});
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.frequency.value = 440;
      gain.gain.setValueAtTime(${JSON.stringify(mic)} === 'tone' ? 0.5 : 0, ctx.currentTime);
      gain.gain.setValueAtTime(0, ctx.currentTime + ${toneMs / 1000});
      const dest = ctx.createMediaStreamDestination();
      osc.connect(gain).connect(dest);
      osc.start();
      return dest.stream;
    };
  })();`;

/** 0.1 s of silence as a WAV data URL: loads without error, so only the refusal holds the queue. */
const SILENT_WAV = `data:audio/wav;base64,${silentWav(100).toString('base64')}`;

const room = (h: Harness) => h.page.getByTestId('voicehall-room');

async function openHalls(phone: string, opts: OpenOptions & { mic?: Mic; toneMs?: number } = {}): Promise<Harness> {
  const h = await openPage('main', {
    session: phone,
    ...opts,
    beforeLoad: `${fakeMic(opts.mic ?? 'silence', opts.toneMs)}\n${opts.beforeLoad ?? ''}`,
  });
  await h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
  // The second seeded user is not verified: the shell asks once.
  if (phone === '13800000002') await h.page.getByRole('button', { name: /^稍后认证/ }).click();
  await h.page.locator('[data-service-ready="voiceHallSession"]').waitFor({ state: 'attached' });
  await h.page.evaluate(() => window.dispatchEvent(new CustomEvent('voice-hall-open')));
  await h.page.getByTestId('voicehall-list').getByText('公开语音厅').waitFor();
  return h;
}

async function enterFirst(h: Harness): Promise<void> {
  await h.page
    .getByTestId('public-hall')
    .filter({ hasText: '深夜电台' })
    .getByRole('button', { name: '进入厅' })
    .click();
  await room(h).waitFor();
  await room(h).getByTestId('room-line').filter({ hasNotText: '连接中' }).waitFor();
}

const seatState = (h: Harness, n: number) => room(h).getByTestId(`seat-${n}`).getByTestId('seat-state');

describe('voice halls', () => {
  it('list and editor; a listener on seat 3 sends frames to the hub; the seat-3 tone lights the seat, then not', async () => {
    const owner = await openHalls('13800000001');
    await owner.page
      .getByTestId('my-hall')
      .filter({ hasText: '已解散' })
      .getByRole('button', { name: '删除' })
      .waitFor();
    await owner.shot('voicehall-list');
    await owner.page.getByRole('button', { name: '创建', exact: true }).click();
    const editor = owner.page.getByTestId('voicehall-editor');
    await editor.getByPlaceholder('例如：深夜电台').fill('新厅');
    for (let i = 0; i < 7; i++) await editor.getByRole('button', { name: '添加主播' }).click();
    expect(await editor.getByRole('button', { name: '添加主播' }).isDisabled()).toBe(true);
    await owner.shot('voicehall-editor');
    await editor.getByRole('button', { name: '保存', exact: true }).click();
    await editor.getByRole('alert').filter({ hasText: '第 1 位主播名称不能为空' }).waitFor();
    await owner.page.keyboard.press('Escape');

    await enterFirst(owner);
    const listener = await openHalls('13800000002', { mic: 'tone', toneMs: 60_000 });
    await enterFirst(listener);
    await room(listener).getByTestId('seat-3').click();
    await room(listener).getByTestId('seat-status').filter({ hasText: '你在 3 号麦 · 开麦中' }).waitFor();
    await expect
      .poll(
        async () => ((await (await fetch(`${owner.apiUrl}/fake-hall/1/frames`)).json()) as { frames: number }).frames,
        { timeout: WAIT_MS },
      )
      .toBeGreaterThan(3);
    // The listener's own PCM, relayed as seat 3, lights the seat for the owner; mute it so the
    // fixture's tone alone drives the next check.
    await seatState(owner, 3).filter({ hasText: '说话中' }).waitFor();
    await room(listener).getByRole('button', { name: '闭麦' }).click();
    await seatState(owner, 3).filter({ hasText: '已闭麦' }).waitFor();
    await fixture('/fake-hall/1/tone', { seat: 3, ms: 1500 });
    await seatState(owner, 3).filter({ hasText: '说话中' }).waitFor();
    await owner.shot('voicehall-room');
    await seatState(owner, 3).filter({ hasText: '已闭麦' }).waitFor({ timeout: 30_000 });
    await listener.close();
    await owner.close();
  });

  it('a refused microphone leaves the user seated and muted; the owner clearing the seat brings the loss notice', async () => {
    const listener = await openHalls('13800000002', { mic: 'refuse' });
    await enterFirst(listener);
    await room(listener).getByRole('button', { name: '上麦' }).click();
    await room(listener).getByTestId('room-notice').filter({ hasText: '麦克风不可用，你当前处于闭麦状态' }).waitFor();
    await room(listener).getByTestId('seat-status').filter({ hasText: '你在 1 号麦 · 已闭麦' }).waitFor();
    // A failed "下麦" leaves the user seated, so the owner's removal below still brings the notice.
    await fixture('/__fixture/fail', {
      method: 'POST',
      path: '/api/v1/voice-hall/:id/seats/leave',
      status: 500,
      body: {},
      times: 1,
    });
    await room(listener).getByRole('button', { name: '下麦', exact: true }).click();
    await room(listener).getByTestId('room-notice').filter({ hasText: '下麦失败' }).waitFor();

    const owner = await openHalls('13800000001');
    await enterFirst(owner);
    await room(owner).getByRole('button', { name: '请 TA 下麦（清位）' }).click();
    await owner.page.getByRole('button', { name: '清位', exact: true }).click();
    await room(listener)
      .getByTestId('room-notice')
      .filter({ hasText: '你已离开麦位（被厅主清位或连接断开）' })
      .waitFor();
    await owner.close();
    await listener.close();
  });

  it('a wrong code answers "语音厅不存在或邀请码不正确"; the right one enters the private hall', async () => {
    const h = await openHalls('13800000001');
    await h.page.getByRole('button', { name: '邀请码进入' }).click();
    const dlg = h.page.getByTestId('voicehall-invite');
    await dlg.getByPlaceholder('厅主分享的厅 ID').fill('2x');
    expect(await dlg.getByPlaceholder('厅主分享的厅 ID').inputValue()).toBe('2');
    await dlg.getByPlaceholder('6-8 位字母或数字').fill('zz99zz');
    await dlg.getByRole('button', { name: '进入语音厅' }).click();
    await dlg.getByRole('alert').filter({ hasText: '语音厅不存在或邀请码不正确' }).waitFor();
    await dlg.getByPlaceholder('6-8 位字母或数字').fill('ab12cd');
    await dlg.getByRole('button', { name: '进入语音厅' }).click();
    await room(h).getByText('开黑小队').first().waitFor();
    await h.close();
  });

  it('the live microphone posts the recognised text; a refused autoplay shows "点击开启声音", which resumes', async () => {
    const blockOnce = `
      (() => {
        const play = HTMLMediaElement.prototype.play;
        let refused = false;
        HTMLMediaElement.prototype.play = function () {
          if (!this.src.startsWith('data:audio/wav')) return play.call(this);
          if (!refused) { refused = true; return Promise.reject(new DOMException('no gesture', 'NotAllowedError')); }
          window.__vhPlayed = (window.__vhPlayed || 0) + 1;
          return Promise.resolve();
        };
      })();`;
    const h = await openHalls('13800000002', {
      mic: 'tone',
      toneMs: 1000,
      beforeLoad: `globalThis.__velqFakeAsr = { text: '主播你好', error: null };\n${blockOnce}`,
    });
    await enterFirst(h);
    await room(h).getByRole('button', { name: '上麦' }).click();
    await room(h).getByTestId('hall-message').filter({ hasText: '主播你好' }).waitFor({ timeout: 30_000 });
    const posted = await h.apiRequests('/api/v1/voice-hall/:id/messages');
    expect(posted.filter((r) => r['method'] === 'POST').map((r) => (r['body'] as { content: string }).content)).toEqual(
      ['主播你好'],
    );

    await fixture('/fake-hall/1/push', {
      message: { type: 'host_speaking', message_id: 2, host_id: 11, audio_url: SILENT_WAV },
    });
    const sound = room(h).getByRole('button', { name: '点击开启声音' });
    await sound.waitFor();
    await sound.click();
    await sound.waitFor({ state: 'detached' });
    expect(await h.page.evaluate(() => (window as unknown as { __vhPlayed?: number }).__vhPlayed)).toBe(1);
    await h.close();
  });
});
