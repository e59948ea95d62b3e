// Partner work in a browser against the fake API: the workbench with its heartbeat and duty
// switch, trial calls, order actions, the service timer, order recording on a fake microphone
// (with its upload queue and transcript), and the recordings page.
// Screenshots: workbench, timer, recordings.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, launchBrowser, openPage, type Harness, type OpenOptions, WAIT_MS } from './harness';

// Recording and playback start without a click here, as the desktop shell allows.
beforeAll(() => launchBrowser(['--autoplay-policy=no-user-gesture-required']));

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
  await fixture('/__fixture/flags', { trial: false });
});
afterAll(closeBrowser);

// A microphone made of tone bursts (1 s loud, 1 s quiet) scheduled on the audio clock, and a
// record of the keep-alive flag of every online-status request.
const FAKE_MIC = `
(() => {
  window.__keepalive = [];
  const realFetch = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = typeof input === 'string' ? input : input.url;
    if (url.includes('/api/v1/partner/online-status')) window.__keepalive.push({ body: init && init.body, keepalive: !!(init && init.keepalive) });
    return realFetch(input, init);
  };
  const md = navigator.mediaDevices || {};
  Object.defineProperty(navigator, 'mediaDevices', { value: md, configurable: true });
  md.getUserMedia = async () => {
    if (window.__micRefused) throw new DOMException('denied', 'NotAllowedError');
    const ctx = new AudioContext();
    const osc = ctx.createOscillator();
    osc.frequency.value = 300;
    const gain = ctx.createGain();
    gain.gain.value = 0;
    const t = ctx.currentTime;
    for (let i = 0; i < 60; i++) {
      gain.gain.setValueAtTime(0.5, t + 0.3 + i * 2);
      gain.gain.setValueAtTime(0, t + 1.3 + i * 2);
    }
    const dest = ctx.createMediaStreamDestination();
    osc.connect(gain).connect(dest);
    osc.start();
    return dest.stream;
  };
})();`;

// The service periods (15 s heartbeat, 60 s queue flush) run ten times faster.
const FAST_PERIODS = `
(() => {
  const real = window.setInterval.bind(window);
  window.setInterval = (fn, ms, ...rest) => real(fn, ms === 15000 || ms === 60000 ? ms / 10 : ms, ...rest);
})();`;

const ready = (h: Harness) => h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
const toast = (h: Harness, text: string) =>
  h.page.getByRole('status').filter({ hasText: text }).waitFor({ timeout: WAIT_MS });

async function openCenter(opts: OpenOptions & { phone?: string } = {}): Promise<Harness> {
  const h = await openPage('main', {
    session: opts.phone ?? '13800000001',
    commands: { open_voice_window: null, open_url: null, ...(opts.commands ?? {}) },
    beforeLoad: FAKE_MIC + (opts.beforeLoad ?? ''),
  });
  await ready(h);
  await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '陪玩中心' }).click();
  await h.page.getByTestId('workbench').waitFor();
  return h;
}

const tab = (h: Harness, name: string) => h.page.getByRole('tab', { name }).click();
const requests = async (h: Harness, path: string, method?: string) =>
  (await h.apiRequests(path)).filter((r) => !method || r['method'] === method);

describe('workbench', () => {
  it('approved partner: hero, skills with duty switches; the heartbeat resends every 15 s, skips a beat while one hangs, and goes offline with keep-alive on pagehide', async () => {
    const h = await openCenter({ beforeLoad: FAST_PERIODS });
    const hero = h.page.getByTestId('partner-hero');
    await hero.getByRole('switch', { name: '接单中' }).waitFor();
    await h.page.getByTestId('skills').getByText('我的接单技能与定价').waitFor();
    await h.shot('workbench');
    await fetch(`${h.apiUrl}/__fixture/requests`, { method: 'DELETE' });
    // The 15 s period runs as 1.5 s here (FAST_PERIODS).
    const beats = async () => (await requests(h, '/api/v1/partner/online-status', 'PUT')).length;
    const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
    await expect.poll(beats, { timeout: 30_000 }).toBe(1);
    await expect.poll(beats, { timeout: 30_000 }).toBe(2);
    await fixture('/__fixture/delay', { method: 'PUT', path: '/api/v1/partner/online-status', ms: 5000 });
    await expect.poll(beats, { timeout: 30_000 }).toBe(3);
    await sleep(3500);
    expect(await beats()).toBe(3);
    await sleep(2500);
    await h.page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
    await expect
      .poll(async () =>
        (
          await h.page.evaluate(
            () => (window as unknown as { __keepalive: Array<{ body: string; keepalive: boolean }> }).__keepalive,
          )
        ).filter((k) => k.keepalive),
      )
      .toEqual([{ body: JSON.stringify({ online_status: 'offline' }), keepalive: true }]);
    await h.close();
  }, 60_000);

  it('a duty switch sends the game list with the game added, then removed', async () => {
    const h = await openCenter();
    const sw = h.page.getByTestId('skill-row').getByRole('switch', { name: '英雄联盟' });
    await sw.filter({ hasText: '已关闭' }).click();
    await toast(h, '已开启「英雄联盟」接单');
    await sw.filter({ hasText: '接单中' }).click();
    await toast(h, '已关闭「英雄联盟」接单');
    await sw.filter({ hasText: '已关闭' }).waitFor();
    expect((await requests(h, '/api/v1/partner/online-games')).map((r) => r['body'])).toEqual([
      { games: ['英雄联盟'] },
      { games: [] },
    ]);
    await h.close();
  });

  it('going online without a deposit: "上线失败，请稍后重试" and the deposit prompt with the service text', async () => {
    const h = await openCenter();
    const sw = h.page.getByTestId('duty-switch');
    await sw.filter({ hasText: '接单中' }).click();
    await toast(h, '已切换为休息中，暂停派单');
    await sw.filter({ hasText: '休息中' }).waitFor();
    await fixture('/__fixture/fail', {
      method: 'PUT',
      path: '/api/v1/partner/online-status',
      status: 403,
      body: { detail: '请先缴纳押金后接单', code: 'DEPOSIT_REQUIRED' },
      times: 1,
    });
    await sw.click();
    await toast(h, '上线失败，请稍后重试');
    const prompt = h.page.getByRole('dialog', { name: '需要先缴纳押金' });
    await prompt.getByText('请先缴纳押金后接单').waitFor();
    await sw.filter({ hasText: '休息中' }).waitFor();
    await h.close();
  });

  it('a pending trial call: "接听" answers it and opens the trial voice window', async () => {
    await fixture('/__fixture/flags', { trial: true });
    const h = await openCenter();
    const dlg = h.page.getByTestId('trial-request');
    await dlg.getByText('用户 #1002 邀请你试音（180 秒）').waitFor();
    await dlg.getByRole('button', { name: '接听' }).click();
    await dlg.waitFor({ state: 'detached' });
    await expect
      .poll(async () => (await h.bridgeCalls('open_voice_window')).map((c) => c.args))
      .toEqual([
        {
          channel: 'velq_trial_71',
          partnerName: '客户',
          isTrial: true,
          trialSeconds: 180,
          orderId: null,
          speaker: 'companion',
          trialSessionId: 71,
        },
      ]);
    expect((await requests(h, '/api/v1/trial-session/71/respond')).map((r) => r['body'])).toEqual([
      { action: 'accept' },
    ]);
    await fixture('/__fixture/flags', { trial: false });
    await h.close();
  });
});

describe('partner orders', () => {
  async function ordersTab(opts: OpenOptions = {}) {
    const h = await openCenter(opts);
    await tab(h, '我的订单');
    await h.page.getByTestId('partner-order-row').first().waitFor();
    return h;
  }
  const openRow = async (h: Harness, id: number) => {
    await h.page
      .getByTestId('partner-order-row')
      .filter({ hasText: `订单号：VQ${id}` })
      .click();
    return h.page.getByTestId('partner-order-modal');
  };
  const dismissNotice = async (h: Harness) => {
    const notice = h.page.getByTestId('recording-notice');
    await notice.getByRole('button', { name: '我知道了' }).click();
    await notice.waitFor({ state: 'detached' });
  };

  it('the reject prompt: Escape leaves the order pending; an empty reason rejects as "陪玩取消"; a free-order share shows in the list', async () => {
    const h = await ordersTab();
    await dismissNotice(h);
    await h.page.getByTestId('partner-order-row').filter({ hasText: 'VQ504' }).getByText('已免单 30%').waitFor();
    const modal = await openRow(h, 501);
    await modal.getByRole('button', { name: '拒绝' }).click();
    const prompt = h.page.getByRole('dialog', { name: '拒绝订单' });
    await prompt.getByPlaceholder('不填则记为「陪玩取消」').waitFor();
    await h.page.keyboard.press('Escape');
    await prompt.waitFor({ state: 'detached' });
    expect(await requests(h, '/api/v1/order/501/cancel')).toEqual([]);
    await modal.getByRole('button', { name: '拒绝' }).click();
    await prompt.getByRole('button', { name: '确认拒绝' }).click();
    await expect
      .poll(async () => (await requests(h, '/api/v1/order/501/cancel')).map((r) => r['body']))
      .toEqual([{ reason: '陪玩取消' }]);
    await modal.getByText('已取消').first().waitFor();
    await h.close();
  });

  it('a guarantee result of 0 is refused; a positive one completes the order', async () => {
    const h = await ordersTab();
    await dismissNotice(h);
    const modal = await openRow(h, 503);
    await modal.getByRole('button', { name: '完成并填写实际带出' }).click();
    const form = h.page.getByTestId('guarantee-result');
    await form.getByText('填写服务结果（保 500 万）').waitFor();
    await form.getByLabel('实际带出（万哈夫币）').fill('0');
    await form.getByRole('button', { name: '提交并完成' }).click();
    await toast(h, '请填写实际带出数量（万哈夫币）');
    expect(await requests(h, '/api/v1/order/503/complete')).toEqual([]);
    await form.getByLabel('实际带出（万哈夫币）').fill('620');
    await form.getByRole('button', { name: '提交并完成' }).click();
    await form.waitFor({ state: 'detached' });
    expect((await requests(h, '/api/v1/order/503/complete')).map((r) => r['body'])).toEqual([
      { result_goods_wan: 620 },
    ]);
    await h.close();
  });

  it('records the in-progress order on the microphone: the notice, then on the end of service an upload with order id, recorded_at and a .webm file', async () => {
    const h = await ordersTab();
    const notice = h.page.getByRole('alertdialog', { name: '录音存档' });
    await notice.getByText('为符合监管要求，本次服务过程正在录音存档（自订单开始起保留 7 天）').waitFor();
    await notice.getByRole('button', { name: '我知道了' }).click();
    const modal = await openRow(h, 502);
    const timer = modal.getByTestId('service-timer');
    await timer.getByText('即将到时，请双方确认是否结束服务').waitFor();
    await timer.getByText('已用 50:00 / 总量 1小时 00分').waitFor();
    await h.shot('timer');
    await new Promise((r) => setTimeout(r, 3000));
    await timer.getByRole('button', { name: '结束服务' }).click();
    await h.page.getByRole('dialog', { name: '结束服务' }).getByRole('button', { name: '结束服务' }).click();
    await expect
      .poll(async () => (await requests(h, '/api/v1/voice-audio/upload')).length, { timeout: 30_000 })
      .toBeGreaterThan(0);
    const [up] = (await requests(h, '/api/v1/voice-audio/upload')) as Array<{
      body: { fields: Record<string, string>; files: { file: { name: string; type: string; size: number } } };
    }>;
    expect(up!.body.fields).toMatchObject({ channel: 'external:kook:502', speaker: 'companion', order_id: '502' });
    expect(Number.isNaN(Date.parse(up!.body.fields['recorded_at']!))).toBe(false);
    expect(up!.body.files.file.name).toMatch(/^rec-\d+\.webm$/);
    console.log(
      `[work] recorder container: ${up!.body.files.file.type}, ${up!.body.files.file.size} bytes for ${up!.body.fields['duration_ms']} ms`,
    );
    await h.close();
  }, 40_000);

  it('a failed upload stays queued and goes with the 60 s flush', async () => {
    await fixture('/__fixture/fail', { method: 'POST', path: '/api/v1/voice-audio/upload', status: 503, times: 3 });
    const h = await openCenter({ beforeLoad: FAST_PERIODS });
    await tab(h, '我的订单');
    await h.page.getByRole('alertdialog', { name: '录音存档' }).getByRole('button', { name: '我知道了' }).click();
    await new Promise((r) => setTimeout(r, 2500));
    const modal = await openRow(h, 502);
    await modal.getByTestId('service-timer').getByRole('button', { name: '结束服务' }).click();
    await h.page.getByRole('dialog', { name: '结束服务' }).getByRole('button', { name: '结束服务' }).click();
    // The order has ended, so the controller has moved on and shows no upload failure.
    await expect
      .poll(async () => (await requests(h, '/api/v1/voice-audio/upload')).length, { timeout: WAIT_MS })
      .toBe(3);
    // The 60 s flush runs as 6 s here (FAST_PERIODS).
    await expect
      .poll(async () => (await requests(h, '/api/v1/voice-audio/upload')).length, { timeout: 30_000 })
      .toBe(4);
    const ups = (await requests(h, '/api/v1/voice-audio/upload')) as Array<{
      body: { fields: Record<string, string> };
    }>;
    expect(ups[3]!.body.fields['segment_id']).toBe(ups[0]!.body.fields['segment_id']);
    await h.close();
  }, 40_000);

  it('the transcript of the partner\'s speech: a tone burst recognised through asr_recognize is posted with speaker "external"', async () => {
    const h = await ordersTab({ commands: { asr_recognize: '开始打团' } });
    await h.page.getByRole('alertdialog', { name: '录音存档' }).getByRole('button', { name: '我知道了' }).click();
    await expect
      .poll(async () => (await requests(h, '/api/v1/partner/voice-transcript')).map((r) => r['body']), {
        timeout: 30_000,
      })
      .toContainEqual(
        expect.objectContaining({ order_id: 502, channel: 'external:kook:502', speaker: 'external', text: '开始打团' }),
      );
    const [first] = (await requests(h, '/api/v1/partner/voice-transcript')) as Array<{
      body: { started_at_ms: number; ended_at_ms: number };
    }>;
    expect(first!.body.ended_at_ms).toBeGreaterThan(first!.body.started_at_ms);
    await h.close();
  }, 40_000);
});

describe('recordings', () => {
  const card = (h: Harness, id: number) => h.page.getByTestId('recording-card').filter({ hasText: `订单号：VQ${id}` });

  it('two segments play in turn; a second card stops the first; the archive takes the Content-Disposition name; evidence already linked posts nothing', async () => {
    const h = await openCenter({ phone: '13800000001' });
    await tab(h, '录音');
    await card(h, 502).getByText('订单服务进行中，录音结束后自动归档并开放试听').waitFor();
    await card(h, 504).getByText('留存5天').waitFor();
    await h.shot('recordings');
    await card(h, 504).getByRole('button', { name: '播放录音 VQ504' }).click();
    await expect
      .poll(async () => (await requests(h, '/api/v1/voice-audios/segments/:id/file')).map((r) => r['path']), {
        timeout: WAIT_MS,
      })
      .toEqual(['/api/v1/voice-audios/segments/9001/file', '/api/v1/voice-audios/segments/9002/file']);
    await card(h, 504).getByRole('button', { name: '播放录音 VQ504' }).waitFor();
    await card(h, 504).getByRole('button', { name: '播放录音 VQ504' }).click();
    await card(h, 504).getByRole('button', { name: '暂停录音 VQ504' }).waitFor();
    await card(h, 505).getByRole('button', { name: '播放录音 VQ505' }).click();
    await card(h, 505).getByRole('button', { name: '暂停录音 VQ505' }).waitFor();
    expect(await card(h, 504).getByRole('button', { name: '播放录音 VQ504' }).count()).toBe(1);

    const download = h.page.waitForEvent('download');
    await card(h, 504).getByRole('button', { name: '下载录音 VQ504' }).click();
    expect((await download).suggestedFilename()).toBe('录音-VQ504.zip');

    await card(h, 505).getByRole('button', { name: '作为证据' }).click();
    await card(h, 505)
      .getByRole('button', { name: /ARB-0041 · 举证/ })
      .click();
    await toast(h, '订单录音已添加为证据');
    await card(h, 505).getByRole('button', { name: '证据中' }).waitFor();
    expect(await requests(h, '/api/v1/voice-audios/segments/:id/evidence', 'POST')).toEqual([]);
    await h.close();
  }, 30_000);
});
