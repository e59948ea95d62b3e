// The voice-call window in two browser contexts against the fake signalling hub: relay audio
// without RTCPeerConnection, a direct link on loopback, screen sharing over both, and the window's
// notice, trial and order flows.
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest';
import { closeBrowser, fixture, launchBrowser, openPage, type Harness, WAIT_MS } from './harness';

// Host candidates as plain addresses, so two contexts can link on this machine; audio contexts run
// without a click, as the desktop shell lets them (the sound button has its own test).
beforeAll(() =>
  launchBrowser(['--disable-features=WebRtcHideLocalIpsWithMdns', '--autoplay-policy=no-user-gesture-required']),
);
afterAll(closeBrowser);

interface Params {
  channel: string;
  partner_name?: string;
  is_trial?: boolean;
  trial_seconds?: number;
  order_id?: number | null;
  speaker?: 'user' | 'companion' | null;
  trial_session_id?: number | null;
  auto_share_screen?: boolean;
}

/** A microphone of silence (kept as window.__mic), or a refusal; a screen picker answered by a canvas. */
const devices = (mic: 'ok' | 'refuse') => `
  (() => {
    const md = navigator.mediaDevices;
    if (!md) return;
    md.getUserMedia = async () => {
      if (${JSON.stringify(mic)} === 'refuse') throw new DOMException('denied', 'NotAllowedError');
      const ctx = new AudioContext();
      await ctx.resume().catch(() => {});
      const osc = ctx.createOscillator();
      const dest = ctx.createMediaStreamDestination();
      osc.connect(dest);
      osc.start();
      window.__mic = dest.stream;
      return dest.stream;
    };
    window.__pickers = 0;
    md.getDisplayMedia = async () => {
      window.__pickers++;
      const c = document.createElement('canvas');
      c.width = 640; c.height = 360;
      const g = c.getContext('2d');
      let n = 0;
      setInterval(() => { g.fillStyle = n++ % 2 ? '#345' : '#543'; g.fillRect(0, 0, 640, 360); }, 50);
      return c.captureStream(30);
    };
  })();`;
const NO_P2P = `delete window.RTCPeerConnection;`;
const ACK = `localStorage.setItem('velq_voice_p2p_notice_ack_v1', '1');`;
const RELAY_ONLY = `localStorage.setItem('velq_voice_relay_only', '1');`;

const open: Harness[] = [];
async function call(
  phone: string,
  params: Params,
  extra = '',
  mic: 'ok' | 'refuse' = 'ok',
  commands: Record<string, unknown> = {},
): Promise<Harness> {
  const h = await openPage('voice', {
    session: phone,
    commands: {
      get_voice_params: {
        partner_name: '对方',
        is_trial: false,
        trial_seconds: 180,
        order_id: null,
        speaker: null,
        trial_session_id: null,
        auto_share_screen: false,
        peer_avatar_url: null,
        ...params,
      },
      ...commands,
    },
    beforeLoad: devices(mic) + extra,
  });
  open.push(h);
  return h;
}

async function closeAll(): Promise<void> {
  while (open.length) await open.pop()!.close();
}

interface LogEntry {
  channel: string;
  side: number;
  userId: number;
  type: string;
  bytes?: number;
}
async function signalLog(channel: string): Promise<LogEntry[]> {
  const r = await fetch(`${inject('apiUrl')}/fake-signal/log?channel=${encodeURIComponent(channel)}`);
  return (await r.json()) as LogEntry[];
}
const count = (log: LogEntry[], userId: number, type: string) =>
  log.filter((e) => e.userId === userId && e.type === type).length;
const transport = (h: Harness) => h.page.getByTestId('call-transport');

beforeEach(async () => {
  await fixture('/fake-signal/reset');
  await fixture('/__fixture/reset', { seed: 'test' });
});

describe('relay', () => {
  it('carries audio both ways without RTCPeerConnection, and mute stops it', async () => {
    const a = await call('13800000001', { channel: 'relay-1' }, NO_P2P + ACK);
    const b = await call('13800000002', { channel: 'relay-1' }, NO_P2P + ACK);
    await a.page.getByTestId('call-status').filter({ hasText: '通话中' }).waitFor();
    await b.page.getByTestId('call-status').filter({ hasText: '通话中' }).waitFor();
    await expect
      .poll(
        async () => {
          const l = await signalLog('relay-1');
          return count(l, 1001, 'binary-1') > 5 && count(l, 1002, 'binary-1') > 5;
        },
        { timeout: 30_000 },
      )
      .toBe(true);
    expect(await transport(a).textContent()).toBe('服务器中转');
    await a.shot('call-panel-relay');
    await a.page.getByRole('button', { name: '静音' }).click();
    await a.page.getByRole('button', { name: '取消静音' }).waitFor();
    await new Promise((r) => setTimeout(r, 300));
    const before = count(await signalLog('relay-1'), 1001, 'binary-1');
    await new Promise((r) => setTimeout(r, 800));
    const log = await signalLog('relay-1');
    expect(count(log, 1001, 'binary-1')).toBe(before);
    expect(log.filter((e) => e.type === 'p2p-hello')).toEqual([]);
    await closeAll();
  });

  it('keeps a channel one segment', async () => {
    for (const channel of ['../x', 'a#b']) {
      const a = await call('13800000001', { channel }, NO_P2P + ACK);
      await a.page.getByTestId('call-status').filter({ hasText: '等待对方加入' }).waitFor();
      expect((await signalLog(channel)).map((e) => e.type)).toContain('open');
      await closeAll();
    }
  });

  it('a socket constructor that throws: "连接失败", the microphone released', async () => {
    const throwing = `window.WebSocket = class extends WebSocket { constructor(u, p) { if (String(u).includes('/ws/signal/')) throw new DOMException('bad url ' + u, 'SyntaxError'); super(u, p); } };`;
    const a = await call('13800000001', { channel: 'throw-1' }, NO_P2P + ACK + throwing);
    await a.page.getByRole('alert').filter({ hasText: '连接失败' }).waitFor();
    expect(await a.page.getByRole('alert').textContent()).toBe('连接失败');
    expect(
      await a.page.evaluate(() =>
        (window as never as { __mic: MediaStream }).__mic.getTracks().map((t) => t.readyState),
      ),
    ).toEqual(['ended']);
    await closeAll();
  });

  it('a refused microphone: "无法访问麦克风" and no socket', async () => {
    const a = await call('13800000001', { channel: 'nomic-1' }, ACK, 'refuse');
    await a.page.getByRole('alert').filter({ hasText: '无法访问麦克风' }).waitFor();
    await a.page.getByRole('button', { name: '重试' }).waitFor();
    expect(await a.apiRequests('/ws/signal/:channel')).toEqual([]);
    await closeAll();
  });
});

describe('direct link', () => {
  it('moves audio to "P2P 直连" on loopback, then sends no relay audio', async () => {
    const a = await call('13800000001', { channel: 'p2p-1' }, ACK);
    const b = await call('13800000002', { channel: 'p2p-1' }, ACK);
    await transport(a).filter({ hasText: 'P2P 直连' }).waitFor({ timeout: 60_000 });
    await transport(b).filter({ hasText: 'P2P 直连' }).waitFor({ timeout: 60_000 });
    await new Promise((r) => setTimeout(r, 300));
    const before = (await signalLog('p2p-1')).filter((e) => e.type === 'binary-1').length;
    await new Promise((r) => setTimeout(r, 800));
    expect((await signalLog('p2p-1')).filter((e) => e.type === 'binary-1').length).toBe(before);

    // A share goes over the link.
    await a.page.getByRole('button', { name: '共享屏幕' }).click();
    await transport(a).filter({ hasText: 'P2P 直连 · 画面直连' }).waitFor();
    await b.page.getByTestId('remote-video').and(b.page.locator(':visible')).waitFor({ timeout: 30_000 });
    await a.shot('call-share-p2p');
    await b.shot('call-share-received');
    await closeAll();
  });

  it('a share on a link that fails moves to the relay with the same capture', async () => {
    const keep = `window.__pcs = []; const RTC = window.RTCPeerConnection; window.RTCPeerConnection = class extends RTC { constructor(c) { super(c); window.__pcs.push(this); } };`;
    const a = await call('13800000001', { channel: 'fail-1' }, ACK);
    const b = await call('13800000002', { channel: 'fail-1' }, ACK + keep);
    await transport(a).filter({ hasText: 'P2P 直连' }).waitFor({ timeout: 60_000 });
    await a.page.getByRole('button', { name: '共享屏幕' }).click();
    await transport(a).filter({ hasText: 'P2P 直连 · 画面直连' }).waitFor();
    await b.page.getByTestId('remote-video').and(b.page.locator(':visible')).waitFor({ timeout: 30_000 });
    // The other side drops its connection: the first side sees it go, waits out the grace and falls
    // back; the other side, whose link track has ended, draws the relay's frames instead.
    await b.page.evaluate(() => (window as never as { __pcs: RTCPeerConnection[] }).__pcs.forEach((pc) => pc.close()));
    await transport(a).filter({ hasText: '服务器中转 · 画面中转' }).waitFor({ timeout: 30_000 });
    expect(await a.page.evaluate(() => (window as never as { __pickers: number }).__pickers)).toBe(1);
    await expect
      .poll(async () => count(await signalLog('fail-1'), 1001, 'binary-3') > 0, { timeout: 30_000 })
      .toBe(true);
    // The receiver draws once a key frame has come through its decoder (slow on a loaded machine).
    await b.page.getByTestId('relay-video').and(b.page.locator(':visible')).waitFor({ timeout: 30_000 });
    await b.shot('call-share-vp8-received');
    await closeAll();
  }, 90_000);

  it('relay-only: no "p2p-hello" is ever sent', async () => {
    const a = await call('13800000001', { channel: 'ro-1' }, RELAY_ONLY);
    const b = await call('13800000002', { channel: 'ro-1' }, RELAY_ONLY);
    await a.page.getByTestId('call-status').filter({ hasText: '通话中' }).waitFor();
    await b.page.getByTestId('call-status').filter({ hasText: '通话中' }).waitFor();
    await expect.poll(async () => count(await signalLog('ro-1'), 1001, 'binary-1') > 3, { timeout: 30_000 }).toBe(true);
    const types = (await signalLog('ro-1')).map((e) => e.type);
    expect(types).not.toContain('p2p-hello');
    expect(types).not.toContain('offer');
    await closeAll();
  });

  it('a link that never connects: relay at 6 s, retries at +15/+60/+180 s, then none', async () => {
    await fixture('/fake-signal/rules', { drop: ['ice-candidate'] });
    // The first side's timers run on its page clock, installed before it joins.
    const a = await call('13800000001', { channel: 'never-1' }, ACK);
    await a.page.clock.install();
    await a.page.reload();
    await a.page.getByTestId('call-status').filter({ hasText: '等待对方加入' }).waitFor();
    const b = await call('13800000002', { channel: 'never-1' }, ACK);
    await b.page.getByTestId('call-status').filter({ hasText: '通话中' }).waitFor();
    const hellos = async () => count(await signalLog('never-1'), 1001, 'p2p-hello');
    await expect.poll(hellos).toBe(1);
    for (const [i, retry] of [15_000, 60_000, 180_000].entries()) {
      await a.page.clock.fastForward(6000); // the connect limit: back on the relay
      expect(await transport(a).textContent()).toBe('服务器中转');
      await a.page.clock.fastForward(retry - 1000);
      await new Promise((r) => setTimeout(r, 200));
      expect(await hellos()).toBe(i + 1);
      await a.page.clock.fastForward(1000);
      await expect.poll(hellos).toBe(i + 2);
    }
    await a.page.clock.fastForward(6000);
    await a.page.clock.fastForward(400_000);
    await new Promise((r) => setTimeout(r, 300));
    expect(await hellos()).toBe(4);
    expect(await transport(a).textContent()).toBe('服务器中转');
    await closeAll();
  }, 60_000);

  it('no link is built before the notice is answered', async () => {
    const spy = `window.__links = 0; const RTC = window.RTCPeerConnection; window.RTCPeerConnection = class extends RTC { constructor(c) { window.__links++; super(c); } };`;
    const b = await call('13800000002', { channel: 'wait-1' }, ACK);
    await b.page.getByTestId('call-status').filter({ hasText: '等待对方加入' }).waitFor();
    const a = await call('13800000001', { channel: 'wait-1' }, spy);
    await a.page.getByTestId('p2p-notice').waitFor();
    await new Promise((r) => setTimeout(r, 500));
    expect(await a.page.evaluate(() => (window as never as { __links: number }).__links)).toBe(0);
    await a.page.getByRole('button', { name: '仅本次中继' }).click();
    await a.page.getByTestId('call-status').filter({ hasText: '通话中' }).waitFor();
    await new Promise((r) => setTimeout(r, 500));
    expect(await a.page.evaluate(() => (window as never as { __links: number }).__links)).toBe(0);
    expect(count(await signalLog('wait-1'), 1001, 'p2p-hello')).toBe(0);
    await closeAll();
  });
});

describe('screen sharing on the relay', () => {
  it('without VideoEncoder: JPEG frames of at most 81920 bytes, " · 画面中转"', async () => {
    const noEncoder = `delete window.VideoEncoder;`;
    const a = await call('13800000001', { channel: 'jpeg-1' }, NO_P2P + ACK + noEncoder);
    const b = await call('13800000002', { channel: 'jpeg-1' }, NO_P2P + ACK);
    await a.page.getByTestId('call-status').filter({ hasText: '通话中' }).waitFor();
    await a.page.getByRole('button', { name: '共享屏幕' }).click();
    await transport(a).filter({ hasText: '服务器中转 · 画面中转' }).waitFor();
    await b.page.getByTestId('relay-video').and(b.page.locator(':visible')).waitFor({ timeout: 30_000 });
    const frames = (await signalLog('jpeg-1')).filter((e) => e.type === 'binary-2');
    expect(frames.length).toBeGreaterThan(0);
    expect(Math.max(...frames.map((f) => f.bytes ?? 0))).toBeLessThanOrEqual(81_921);
    expect(await a.page.evaluate(() => (window as never as { __pickers: number }).__pickers)).toBe(0); // the whole monitor, no picker
    await b.shot('call-share-relay-received');
    await closeAll();
  });

  it('an assessment share uploads at most one frame a second', async () => {
    const a = await call('13800000001', { channel: 'velq_assessment_42' }, NO_P2P + ACK);
    await a.page.getByTestId('call-status').filter({ hasText: '等待对方加入' }).waitFor();
    await a.page.getByRole('button', { name: '共享屏幕' }).click();
    const frames = async () => (await a.apiRequests('/api/v1/examiner/assessments/42/frame')).length;
    await expect.poll(frames, { timeout: 30_000 }).toBeGreaterThanOrEqual(1);
    const first = await frames();
    await new Promise((r) => setTimeout(r, 3000));
    // 15 captures a second, at most one upload a second: 3 s hold at most 4.
    expect((await frames()) - first).toBeGreaterThanOrEqual(2);
    expect((await frames()) - first).toBeLessThanOrEqual(4);
    const uploads = await a.apiRequests('/api/v1/examiner/assessments/42/frame');
    expect(String((uploads[0]!['body'] as { frame: string }).frame)).toMatch(/^data:image\/jpeg;base64,/);
    await a.shot('call-share-assessment');
    await closeAll();
  });
});

describe('the window', () => {
  it('"仅本次中继" asks again next time; "同意并继续" never', async () => {
    let a = await call('13800000001', { channel: 'notice-1' }, NO_P2P);
    await a.page.getByTestId('p2p-notice').waitFor();
    await a.shot('call-notice');
    expect(await a.apiRequests('/ws/signal/:channel')).toEqual([]);
    await a.page.getByRole('button', { name: '仅本次中继' }).click();
    await a.page.getByTestId('call-status').filter({ hasText: '等待对方加入' }).waitFor();
    // A new page in the same context: the notice again.
    await a.page.reload();
    await a.page.getByTestId('p2p-notice').waitFor();
    await a.page.getByRole('button', { name: '同意并继续' }).click();
    await a.page.getByTestId('call-status').filter({ hasText: '等待对方加入' }).waitFor();
    expect(await a.page.evaluate(() => localStorage.getItem('velq_voice_p2p_notice_ack_v1'))).toBe('1');
    await a.page.reload();
    await a.page.getByTestId('call-status').filter({ hasText: '等待对方加入' }).waitFor();
    expect(await a.page.getByTestId('p2p-notice').count()).toBe(0);
    await closeAll();
    a = await call('13800000001', { channel: 'notice-2' }, NO_P2P);
    await a.page.getByTestId('p2p-notice').waitFor();
    await a.page.getByRole('button', { name: '暂不连接' }).click();
    await expect.poll(async () => (await a.bridgeCalls('close_voice_window')).length).toBe(1);
    await closeAll();
  });

  it('audio that the webview holds until a click: "点击开启声音" once, gone after the click', async () => {
    const held = `window.__clicked = false; addEventListener('click', () => (window.__clicked = true), true);
      const AC = window.AudioContext;
      window.AudioContext = class extends AC {
        constructor(o) { super(o); if (!window.__clicked) void super.suspend(); }
        resume() { return window.__clicked ? super.resume() : Promise.resolve(); }
      };`;
    const a = await call('13800000001', { channel: 'held-1' }, NO_P2P + ACK + held);
    await a.page.getByTestId('call-status').filter({ hasText: '等待对方加入' }).waitFor();
    await a.page.getByRole('button', { name: '点击开启声音' }).click();
    await expect.poll(() => a.page.getByRole('button', { name: '点击开启声音' }).count()).toBe(0);
    await closeAll();
  });

  it('a 3-second trial posts its close before close_voice_window', async () => {
    await fixture('/__fixture/delay', { method: 'POST', path: '/api/v1/trial-session/:id/close', ms: 1500 });
    const a = await call(
      '13800000001',
      { channel: 'trial-1', is_trial: true, trial_seconds: 3, trial_session_id: 77, partner_name: '小雨' },
      NO_P2P + ACK,
    );
    await a.page.setViewportSize({ width: 320, height: 480 }); // the trial window's size
    await a.page.getByTestId('trial-card').filter({ hasText: '小雨' }).waitFor();
    await a.page.getByTestId('trial-left').filter({ hasText: '00:03' }).waitFor();
    await a.page.getByText('试陪最长 0 分钟，到时自动结束').waitFor();
    await a.shot('call-trial');
    // The close is answered late: the window is asked to close only after that answer.
    const posts = async () => a.apiRequests('/api/v1/trial-session/:id/close');
    await expect.poll(async () => (await posts()).length, { timeout: WAIT_MS }).toBe(1);
    expect(await a.bridgeCalls('close_voice_window')).toEqual([]);
    await expect.poll(async () => (await a.bridgeCalls('close_voice_window')).length, { timeout: 30_000 }).toBe(1);
    expect((await posts()).map((p) => p['path'])).toEqual(['/api/v1/trial-session/77/close']);
    await closeAll();
  });

  it('a trial rejected for another session goes on; one without an id hangs up', async () => {
    const a = await call(
      '13800000001',
      { channel: 'trial-2', is_trial: true, trial_seconds: 180, trial_session_id: 5 },
      NO_P2P + ACK,
    );
    await a.page.getByTestId('trial-card').filter({ hasText: '正在等待对方接听…' }).waitFor();
    await expect.poll(async () => (await a.apiRequests('/api/v1/ws/trial')).length).toBeGreaterThan(0);
    await fixture('/__fixture/ws/send', {
      path: '/api/v1/ws/trial',
      message: { type: 'trial_rejected', data: { id: 6 } },
    });
    await fixture('/__fixture/ws/send', {
      path: '/api/v1/ws/trial',
      message: { type: 'trial_closed', data: { id: 6 } },
    });
    await new Promise((r) => setTimeout(r, 500));
    expect(await a.bridgeCalls('close_voice_window')).toEqual([]);
    await fixture('/__fixture/ws/send', { path: '/api/v1/ws/trial', message: { type: 'trial_rejected' } });
    await a.page.getByText('陪玩拒绝了本次试音').waitFor();
    await expect.poll(async () => (await a.bridgeCalls('close_voice_window')).length).toBe(1);
    await closeAll();
  });

  it('a companion order call: the model missing shows the text and the dialog; recordings upload after hang-up', async () => {
    const a = await call(
      '13800000001',
      { channel: 'order-9', order_id: 9, speaker: 'companion' },
      NO_P2P + ACK + `window.__velqFake?.set?.('check_asr_model', { ready: false, models: [] });`,
    );
    await a.page.getByTestId('call-status').filter({ hasText: '等待对方加入' }).waitFor();
    await a.page.getByText('语音识别模型未下载，本次通话无法记录').waitFor();
    await a.page.getByRole('dialog').filter({ hasText: '语音识别' }).first().waitFor();
    await a.shot('call-model-missing');
    await a.page.keyboard.press('Escape').catch(() => {});
    await new Promise((r) => setTimeout(r, 1500));
    await a.page.evaluate(() => (document.querySelector('.call-danger') as HTMLButtonElement | null)?.click());
    await expect.poll(async () => (await a.bridgeCalls('close_voice_window')).length, { timeout: WAIT_MS }).toBe(1);
    await expect
      .poll(async () => (await a.apiRequests('/api/v1/voice-audio/upload')).length, { timeout: WAIT_MS })
      .toBeGreaterThan(0);
    await closeAll();
  });
});
