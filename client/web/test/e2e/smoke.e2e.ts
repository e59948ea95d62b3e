import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

describe('pages load with the fake bridge and the fake API', () => {
  it('main: restores the session, loads the flags and sends the version', async () => {
    const h = await openPage('main', { session: '13800000001' });
    await h.page.getByTestId('user').filter({ hasText: '星河' }).waitFor();
    await h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
    await h.shot('smoke-main');

    const me = await h.apiRequests('/api/v1/user/me');
    expect(me).toEqual([
      expect.objectContaining({ clientVersion: '2.7.1', authorized: true, origin: new URL(h.page.url()).origin }),
    ]);
    expect((await h.bridgeCalls()).map((c) => c.cmd)).toEqual(
      expect.arrayContaining(['velq_server_url', 'plugin:app|version']),
    );
    await h.close();
  });

  it('login: an SMS login saves the session and hands over with login_success', async () => {
    const h = await openPage('login');
    await h.page.getByTestId('version').filter({ hasText: '当前版本 v2.7.1' }).waitFor();
    await h.page.getByLabel('手机号').fill('13800000002');
    await h.page.getByLabel('验证码').fill('123456');
    await h.shot('smoke-login');
    await h.page.getByRole('button', { name: '登录' }).click();
    await expect.poll(async () => (await h.bridgeCalls('login_success')).length).toBe(1);

    expect((await h.apiRequests()).map((r) => `${r['method']} ${r['path']}`)).toEqual([
      'POST /api/v1/sms/check',
      'GET /api/v1/user/me',
    ]);
    const stored = await h.page.evaluate(() => JSON.parse(localStorage.getItem('auth_user') ?? 'null'));
    expect(stored).toMatchObject({ id: 1002, phone: '13800000002' });
    expect(await h.bridgeCalls('show_login_window')).toHaveLength(1);
    await h.close();
  });

  it('login: a stored session skips the form and calls login_success once', async () => {
    const h = await openPage('login', { session: '13800000001' });
    await h.page.getByText('加载中…').waitFor();
    await expect.poll(async () => (await h.bridgeCalls('login_success')).length).toBe(1);
    expect(await h.page.getByRole('button', { name: '登录' }).count()).toBe(0);
    await h.close();
  });

  it('voice: reads the call parameters and the flags; its requests carry the client version', async () => {
    const h = await openPage('voice', {
      commands: { get_voice_params: { channel: 'order-1', partner_name: '小雨', is_trial: true, trial_seconds: 180 } },
    });
    // The trial card shows once the trial flag is on; its first call asks about the direct link.
    await h.page.getByTestId('trial-card').filter({ hasText: '小雨' }).waitFor();
    await h.page.getByTestId('p2p-notice').waitFor();
    await h.shot('smoke-voice');
    expect(await h.apiRequests('/api/v1/features')).toEqual([expect.objectContaining({ clientVersion: '2.7.1' })]);
    expect((await h.bridgeCalls()).map((c) => c.cmd)).toEqual(
      expect.arrayContaining(['get_voice_params', 'plugin:app|version']),
    );
    await h.close();
  });
});

describe('session and events in the browser', () => {
  it('main: a 401 from the API origin ends the session once', async () => {
    await fixture('/__fixture/fail', { method: 'GET', path: '/api/v1/user/me', status: 401 });
    const h = await openPage('main', {
      session: '13800000001',
      beforeLoad: `window.__expired = 0; addEventListener('velq-auth-expired', () => window.__expired++);`,
    });
    await h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
    await expect.poll(() => h.page.evaluate(() => (window as never as { __expired: number }).__expired)).toBe(1);
    expect(
      await h.page.evaluate(() => [localStorage.getItem('auth_token'), localStorage.getItem('auth_user')]),
    ).toEqual([null, null]);
    expect(await h.page.getByTestId('user').textContent()).toBe('玩家');
    await h.close();
  });

  it('a page socket authenticates with the bearer subprotocol, which the server echoes', async () => {
    // The voice page: the main page renews (and so replaces) the token as soon as it starts.
    const h = await openPage('voice', { session: '13800000001' });
    const [protocol, hello] = await h.page.evaluate(
      (api) =>
        new Promise<[string, string]>((resolve, reject) => {
          const ws = new WebSocket(api.replace(/^http/, 'ws') + '/ws/chat', [
            `bearer.${localStorage.getItem('auth_token')}`,
          ]);
          ws.onmessage = (e) => {
            resolve([ws.protocol, String(e.data)]);
            ws.close();
          };
          ws.onerror = () => reject(new Error('socket failed'));
        }),
      h.apiUrl,
    );
    expect(protocol).toMatch(/^bearer\.[0-9a-f]+$/);
    expect(JSON.parse(hello)).toEqual({ type: 'hello', user_id: 1001 });
    await h.close();
  });

  it('voice: follows "voice-params" from the back end', async () => {
    const h = await openPage('voice');
    await expect.poll(async () => (await h.bridgeCalls('get_voice_params')).length).toBe(1);
    expect(await h.page.locator('#root').innerHTML()).toBe('');
    await h.emit('voice-params', { channel: '', partner_name: '阿北', is_trial: false, trial_seconds: 180 });
    await h.page.getByTestId('call-panel').filter({ hasText: '阿北' }).waitFor();
    await h.close();
  });
});

describe('bridge in the browser', () => {
  it.each([
    ['login', 'plugin:autostart|enable', 'refused'],
    ['main', 'plugin:autostart|enable', 'ok'],
    ['voice', 'plugin:window|minimize', 'refused'],
    ['voice', 'plugin:event|emit', 'ok'],
    ['main', 'plugin:window|set_position', 'refused'],
  ] as const)('%s window, %s: %s', async (label, cmd, expected) => {
    const h = await openPage(label);
    const result = await h.page.evaluate(
      (c) =>
        window.__VELQ_IPC__!.invoke(c, { event: 'x', payload: null }).then(
          () => 'ok',
          () => 'refused',
        ),
      cmd,
    );
    expect(result).toBe(expected);
    await h.close();
  });

  it('the network guard blocks and reports a request that leaves loopback', async () => {
    const h = await openPage('voice');
    const outcome = await h.page.evaluate(() =>
      fetch('https://example.com/').then(
        () => 'reached',
        () => 'failed',
      ),
    );
    expect(outcome).toBe('failed');
    expect(h.blocked()).toEqual(['https://example.com/']);
    await h.close({ allowBlocked: true });
  });
});
