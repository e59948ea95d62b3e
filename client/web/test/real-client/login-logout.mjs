// The real client with its real pages: an SMS login against the fake API replaces the login
// window with the main window, a logout brings the login window back, and closing it ends the
// program.
import { LOGIN, MAIN, scenario, until } from './harness.mjs';
import { ACCOUNT_BUTTON } from './tour-pages.mjs';

await scenario('login-logout', async (t) => {
  const d = await t.launch();

  await d.window(LOGIN);
  await d.type('input[aria-label="手机号"]', '13800000001');
  await d.type('input[aria-label="验证码"]', '123456');
  await t.shot(d, '1-login.png');
  await d.clickClosing('button[type="submit"]');

  await d.windowGone(LOGIN);
  await d.window(MAIN);
  await until('the session renewal', async () => (await t.requests('/api/v1/auth/renew')).length > 0);
  if ((await t.requests('/api/v1/sms/check')).length !== 1) throw new Error('expected one SMS check');
  await d.window(MAIN);
  await until('the signed-in user', async () => (await d.text('[data-testid="user"]')) === '星河');
  await t.shot(d, '2-main.png');

  await d.click(ACCOUNT_BUTTON);
  await d.clickText('[role="menuitem"]', '退出登录');
  await t.shot(d, '3-logout-confirm.png');
  await d.clickTextClosing('[role="dialog"] button', '退出登录');

  await d.windowGone(MAIN);
  await d.window(LOGIN);
  await d.find('input[aria-label="手机号"]');
  await t.shot(d, '4-login-again.png');

  // The click ends the program, so its answer may be an error.
  await d.click('button[aria-label="关闭"]').catch(() => {});
  const code = await until('the client to end', () => t.exitCode() !== null && t.exitCode() + 1, 15000);
  if (code - 1 !== 0) throw new Error(`exit code ${code - 1}`);
  if (t.consoleErrors().length) throw new Error(`console errors:\n${t.consoleErrors().join('\n')}`);
});
