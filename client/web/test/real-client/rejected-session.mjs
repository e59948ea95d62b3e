// A restart with a stored session that the server no longer accepts: the login form appears and
// the main window never shows on the way.
//
//   node rejected-session.mjs <tessarine> <frame_watch>
import { scenario, until, x } from './harness.mjs';
import { sleep } from './webdriver.mjs';

await scenario('rejected-session', async (t) => {
  const watcher = t.arg(0);
  if (!watcher) throw new Error('usage: node rejected-session.mjs <tessarine> <frame_watch>');
  const d = await t.launch();
  await t.signIn(d);
  await sleep(1500);
  await d.quit();
  // The killed client's windows stay on the display until the X server drops its connection;
  // the watcher below must not take the old main window for a new one.
  await until(
    "the first client's windows to go",
    () => x('xdotool', 'search', '--onlyvisible', '--name', '^Brelmond电竞').trim() === '',
    10000,
  );

  // Every token the server gave out is refused from now on.
  await fetch(`${t.api.url}/__fixture/fail`, {
    method: 'POST',
    body: JSON.stringify({
      path: '/api/v1/user/me',
      status: 401,
      body: { detail: '未登录或登录已过期', code: 'UNAUTHORIZED' },
      times: 100,
    }),
  });
  // Watched from outside only: the window the driver starts in closes on the way.
  const watch = (title) => {
    const p = t.spawn(watcher, [title, '20'], { stdio: 'ignore' });
    return new Promise((r) => p.once('exit', (code) => r(code === 0)));
  };
  const main = watch('Brelmond电竞');
  const login = watch('Brelmond电竞 - 登录');
  let mainShown = false;
  void main.then((v) => (mainShown = v));
  await t.launch();
  if (!(await login)) throw new Error('no login window');
  await sleep(2000);
  if (mainShown) throw new Error('the main window showed before the login form');
});
