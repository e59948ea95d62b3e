// The local run's password login: phone and password, the captcha of the local run, the main
// window signed in; then the client and the fake API both restart and the user stays signed in.
import { LOGIN, MAIN, scenario, until, x } from './harness.mjs';
import { sleep } from './webdriver.mjs';

const signedIn = (d) =>
  until('the signed-in user', async () => (await d.text('[data-testid="user"]').catch(() => '')) === '星河');

await scenario('password-login', async (t) => {
  const d = await t.launch();
  await d.window(LOGIN);
  await d.clickText('button[role="tab"]', '密码登录');
  await d.type('input[aria-label="手机号"]', '13800000001');
  await d.type('input[aria-label="密码"]', 'abcd1234');
  await d.clickClosing('button[type="submit"]');
  await d.clickTextClosing('[aria-label="人机验证"] button', '完成验证');
  await d.windowGone(LOGIN);
  await d.window(MAIN);
  await signedIn(d);
  if ((await t.requests('/api/v1/auth/login')).length !== 1) throw new Error('expected one password login');
  // Let the web process write the stored session before the client is ended.
  await sleep(1500);
  await d.quit();

  await t.restartApi();
  const again = await t.launch();
  await again.window(MAIN);
  await signedIn(again);
  if (x('xdotool', 'search', '--onlyvisible', '--name', '登录$').trim() !== '')
    throw new Error('the login window showed at the restart');
  if (t.consoleErrors().length) throw new Error(`console errors:\n${t.consoleErrors().join('\n')}`);
});
