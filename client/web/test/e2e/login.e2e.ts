// Login window with the fake bridge (window "login"), the fake API and the fake captcha script.
import { resolve } from 'node:path';
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness, type OpenOptions } from './harness';

const CAPTCHA_URL = 'http://127.0.0.1:9/captcha/fake-captcha.js';
const FAKE_CAPTCHA = resolve(__dirname, '../fake-captcha/fake-captcha.js');

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

/** The login page with the fake captcha served at the captcha script's address. */
async function openLogin(opts: OpenOptions = {}): Promise<Harness> {
  const h = await openPage('login', opts);
  await h.context.route(CAPTCHA_URL, (r) => r.fulfill({ path: FAKE_CAPTCHA, contentType: 'text/javascript' }));
  await h.page.reload();
  await h.page.getByTestId('version').filter({ hasText: '当前版本 v2.7.1' }).waitFor();
  if (!opts.session)
    await h.page.waitForFunction(
      () => (window as never as { __fakeCaptcha?: { options: unknown } }).__fakeCaptcha?.options,
    );
  return h;
}

async function passCaptcha(h: Harness): Promise<void> {
  await h.page.getByRole('button', { name: '完成验证' }).click({ timeout: 30_000 });
}

const errorLine = (h: Harness) => h.page.getByTestId('login-error');
const apiCalls = async (h: Harness) => (await h.apiRequests()).map((r) => `${r['method']} ${r['path']}`);

describe('login window', () => {
  it('the phone field has the focus when the form opens', async () => {
    const h = await openPage('login');
    const phone = h.page.getByLabel('手机号');
    await phone.waitFor();
    expect(await phone.evaluate((el) => el === document.activeElement)).toBe(true);
    await h.page.keyboard.type('138');
    expect(await phone.inputValue()).toBe('138');
    await h.close();
  });

  it('a stored session skips the form and calls login_success once', async () => {
    const h = await openPage('login', { session: '13800000001' });
    await h.page.getByText('加载中…').waitFor();
    await expect.poll(async () => (await h.bridgeCalls('login_success')).length).toBe(1);
    expect(await h.page.getByLabel('手机号').count()).toBe(0);
    expect(await h.bridgeCalls('show_login_window')).toHaveLength(0);
    expect(await apiCalls(h)).toEqual(['GET /api/v1/user/me']);
    await h.shot('login-continue');
    await h.close();
  });

  // The stored session is put to the server first: only a refusal shows the form.
  it.each([
    { status: 401, form: true },
    { status: 500, form: false },
    { status: 502, form: false },
  ])('a stored session answered $status by the server: form shown $form', async ({ status, form }) => {
    await fixture('/__fixture/fail', { path: '/api/v1/user/me', status, body: { detail: 'refused' }, times: 5 });
    const h = await openPage('login', { session: '13800000001' });
    if (form) {
      await h.page.getByLabel('手机号').waitFor();
      expect(await h.bridgeCalls('show_login_window')).toHaveLength(1);
      expect(await h.page.evaluate(() => localStorage.getItem('auth_token'))).toBeNull();
      await h.shot('login-rejected-session');
    } else {
      await expect.poll(async () => (await h.bridgeCalls('login_success')).length).toBe(1);
      expect(await h.bridgeCalls('show_login_window')).toHaveLength(0);
      expect(await h.page.evaluate(() => localStorage.getItem('auth_token'))).not.toBeNull();
    }
    expect(await apiCalls(h)).toEqual(['GET /api/v1/user/me']);
    if (form) expect(await h.bridgeCalls('login_success')).toHaveLength(0);
    await h.close();
  });

  it('a stored session with the server out of reach still continues', async () => {
    const h = await openPage('login', { session: '13800000001' });
    await h.context.route('**/api/v1/user/me', (r) => r.abort('connectionrefused'));
    await h.page.reload();
    await expect.poll(async () => (await h.bridgeCalls('login_success')).length).toBeGreaterThan(0);
    expect(await h.page.getByLabel('手机号').count()).toBe(0);
    await h.close();
  });

  it('SMS login: the code passes the captcha, counts down, and the login hands over once', async () => {
    const h = await openLogin();
    await h.page.getByLabel('手机号').fill('13800000002');
    await h.page.getByRole('button', { name: '获取验证码' }).click();
    await h.page.getByRole('dialog', { name: '人机验证' }).waitFor({ timeout: 30_000 });
    await h.shot('login-captcha');
    await passCaptcha(h);
    await h.page.getByRole('status').filter({ hasText: '验证码已发送' }).waitFor();
    const countdown = h.page.getByRole('button', { name: /s 后重发$/ });
    await countdown.waitFor();
    expect(await countdown.isDisabled()).toBe(true);

    await h.page.getByLabel('验证码').fill('123456');
    await h.shot('login-sms');
    await h.page.getByRole('button', { name: '登录', exact: true }).click();
    await expect.poll(async () => (await h.bridgeCalls('login_success')).length).toBe(1);

    expect(await apiCalls(h)).toEqual(['POST /api/v1/sms/send', 'POST /api/v1/sms/check', 'GET /api/v1/user/me']);
    const [send] = await h.apiRequests('/api/v1/sms/send');
    expect(send!['body']).toEqual({ phone: '13800000002', captcha_verify_param: 'fake-captcha-param' });
    expect(
      await h.page.evaluate(() => (window as never as { __fakeCaptcha: { answers: unknown[] } }).__fakeCaptcha.answers),
    ).toEqual([{ captchaResult: true, bizResult: true }]);
    expect(await h.page.evaluate(() => JSON.parse(localStorage.getItem('auth_user') ?? 'null'))).toMatchObject({
      id: 1002,
    });
    await h.close();
  });

  it('a send-code reply {success:false, code:"F017"} shows its message with the verdict code', async () => {
    await fixture('/__fixture/fail', {
      method: 'POST',
      path: '/api/v1/sms/send',
      status: 200,
      body: { success: false, message: '发送过于频繁', code: 'F017' },
    });
    const h = await openLogin();
    await h.page.getByLabel('手机号').fill('13800000002');
    await h.page.getByRole('button', { name: '获取验证码' }).click();
    await passCaptcha(h);
    await errorLine(h).filter({ hasText: '发送过于频繁（阿里云判定码 F017）' }).waitFor();
    expect(await h.page.getByRole('button', { name: '获取验证码' }).isEnabled()).toBe(true);
    expect(
      await h.page.evaluate(() => (window as never as { __fakeCaptcha: { answers: unknown[] } }).__fakeCaptcha.answers),
    ).toEqual([{ captchaResult: true, bizResult: false }]);
    await h.close();
  });

  it('the captcha takes the focus, keeps the form behind it out of reach, and gives the focus back when it closes', async () => {
    const h = await openLogin();
    await h.page.getByRole('tab', { name: '密码登录' }).click();
    await h.page.getByLabel('手机号').fill('13800000001');
    await h.page.getByLabel('密码', { exact: true }).fill('secret99');
    const login = h.page.getByRole('button', { name: '登录', exact: true });
    await login.click();
    await h.page.getByRole('dialog', { name: '人机验证' }).waitFor({ timeout: 30_000 });
    // Tab past the last control leaves the page (the body holds the focus), never the form.
    const focused = () =>
      h.page.evaluate(() =>
        document.activeElement === document.body ? '' : (document.activeElement?.textContent ?? ''),
      );
    expect(await focused()).toBe('完成验证');
    for (let i = 0; i < 4; i++) {
      await h.page.keyboard.press('Tab');
      expect(['完成验证', '取消', '']).toContain(await focused());
    }
    expect(await h.page.getByLabel('密码', { exact: true }).getAttribute('type')).toBe('password');
    await h.page.getByRole('button', { name: '取消' }).focus();
    await h.page.keyboard.press('Escape');
    await expect.poll(() => h.page.getByRole('dialog', { name: '人机验证' }).count()).toBe(0);
    expect(await login.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await h.apiRequests('/api/v1/auth/login')).toEqual([]);
    await h.close();
  });

  it('reset switches to password mode; the new password then logs in and remember-me keeps the phone', async () => {
    const h = await openLogin();
    await h.page.getByRole('link', { name: '忘记密码？' }).click();
    await h.page.getByText('重置登录密码').waitFor();
    await h.page.getByLabel('手机号').fill('13800000001');
    await h.page.getByLabel('验证码').fill('123456');
    await h.page.getByLabel('新密码').fill('abcdefgh');
    await h.page.getByRole('button', { name: '重置密码' }).click();
    await h.page.getByText('密码必须包含数字').waitFor();
    await h.page.getByLabel('新密码').fill('newpass99');
    await h.shot('login-reset');
    await h.page.getByRole('button', { name: '重置密码' }).click();

    await h.page.getByRole('status').filter({ hasText: '密码重置成功，请使用新密码登录' }).waitFor();
    expect(await h.page.getByRole('tab', { name: '密码登录' }).getAttribute('aria-selected')).toBe('true');
    expect(await h.page.getByLabel('手机号').inputValue()).toBe('13800000001');
    expect(await h.page.getByLabel('验证码').count()).toBe(0);

    await h.page.getByLabel('密码', { exact: true }).fill('newpass99');
    await h.page.getByLabel('记住我').check();
    await h.shot('login-password');
    await h.page.getByRole('button', { name: '登录', exact: true }).click();
    await passCaptcha(h);
    await expect.poll(async () => (await h.bridgeCalls('login_success')).length).toBe(1);
    const [login] = await h.apiRequests('/api/v1/auth/login');
    expect(login!['body']).toEqual({
      phone: '13800000001',
      password: 'newpass99',
      captcha_verify_param: 'fake-captcha-param',
    });
    expect(await h.page.evaluate(() => localStorage.getItem('velq_login_remember_phone'))).toBe('13800000001');
    await h.close();
  });

  it('a remembered phone fills the form; logging in with remember-me off forgets it', async () => {
    const h = await openLogin({ beforeLoad: `localStorage.setItem('velq_login_remember_phone', '13800000001');` });
    expect(await h.page.getByLabel('手机号').inputValue()).toBe('13800000001');
    await h.page.getByRole('tab', { name: '密码登录' }).click();
    expect(await h.page.getByLabel('记住我').isChecked()).toBe(true);
    await h.page.getByLabel('记住我').uncheck();
    await h.page.getByLabel('密码', { exact: true }).fill('wrong-pass1');
    await h.page.getByLabel('密码', { exact: true }).press('Enter');
    await passCaptcha(h);
    await errorLine(h).filter({ hasText: '手机号或密码错误' }).waitFor();
    expect(await h.page.evaluate(() => localStorage.getItem('velq_login_remember_phone'))).toBeNull();
    expect(await h.bridgeCalls('login_success')).toHaveLength(0);
    await h.close();
  });

  it('registration: policy and agreement checks, then a new account logs in', async () => {
    const h = await openLogin();
    await h.page.getByRole('link', { name: '立即注册' }).click();
    await h.page.getByText('注册新账号').waitFor();
    await h.page.getByLabel('手机号').fill('13900000009');
    await h.page.getByLabel('验证码').fill('123456');
    await h.page.getByLabel('新密码').fill('abc123');
    await h.page.getByRole('button', { name: '注册并登录' }).click();
    await h.page.getByText('密码至少 8 位').waitFor();
    await h.page.getByLabel('新密码').fill('abc12345');
    await h.page.getByLabel('我已阅读并同意').uncheck();
    await h.page.getByRole('button', { name: '注册并登录' }).click();
    await errorLine(h).filter({ hasText: '请先阅读并同意《用户协议》和《隐私政策》' }).waitFor();
    await h.shot('login-register');
    await h.page.getByLabel('我已阅读并同意').check();
    await h.page.getByRole('button', { name: '注册并登录' }).click();
    await passCaptcha(h);
    await expect.poll(async () => (await h.bridgeCalls('login_success')).length).toBe(1);
    expect(await apiCalls(h)).toEqual(['POST /api/v1/auth/register', 'GET /api/v1/user/me']);

    // Back to login keeps the phone and empties the code and the new password.
    await h.page.getByRole('link', { name: '已有账号？返回登录' }).click();
    expect(await h.page.getByLabel('手机号').inputValue()).toBe('13900000009');
    expect(await h.page.getByLabel('验证码').inputValue()).toBe('');
    await h.close();
  });

  it('without the captcha script the captcha actions wait, SMS login still works', async () => {
    const h = await openPage('login');
    await h.page.getByTestId('version').filter({ hasText: '当前版本' }).waitFor();
    await h.page.getByLabel('手机号').fill('13800000002');
    await h.page.getByRole('button', { name: '获取验证码' }).click();
    await errorLine(h).filter({ hasText: '人机验证加载中，请稍后重试' }).waitFor();
    expect(await h.apiRequests('/api/v1/sms/send')).toHaveLength(0);
    await h.page.getByLabel('验证码').fill('123456');
    await h.page.getByRole('button', { name: '登录', exact: true }).click();
    await expect.poll(async () => (await h.bridgeCalls('login_success')).length).toBe(1);
    await h.close();
  });

  it('agreement links go to the opener; the page drags from empty parts and closes with ✕', async () => {
    const h = await openLogin();
    await h.page.getByRole('link', { name: '《用户协议》' }).click();
    await expect
      .poll(async () => (await h.bridgeCalls('plugin:opener|open_url')).map((c) => c.args))
      .toEqual([{ url: 'https://www.velq.invalid/terms' }]);

    await h.page.getByLabel('手机号').click();
    expect(await h.bridgeCalls('start_window_drag')).toHaveLength(0);
    await h.page.locator('.lg-hero').click({ position: { x: 30, y: 300 } });
    await expect.poll(async () => (await h.bridgeCalls('start_window_drag')).length).toBe(1);

    await h.page.getByRole('button', { name: '关闭' }).click();
    await expect.poll(async () => (await h.bridgeCalls('close_login_window')).length).toBe(1);
    await h.close();
  });
});
