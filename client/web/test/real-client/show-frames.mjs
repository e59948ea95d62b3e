// What the screen shows of a window from the moment it is mapped: never a frame that is mostly
// black or of one colour, at the first start (login window), after the login (main window) and
// at a restart with a stored session (main window only, nothing of the login window on screen).
// Runs without a window manager: a reparenting one (openbox) shows its own black frame for a
// moment at every map.
//
//   node show-frames.mjs <tessarine> <frame_watch>
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { LOGIN, MAIN, scenario, until, x } from './harness.mjs';
import { sleep } from './webdriver.mjs';

const LOGIN_TITLE = 'Brelmond电竞 - 登录';
const MAIN_TITLE = 'Brelmond电竞';

await scenario('show-frames', async (t) => {
  const watcher = t.arg(0);
  if (!watcher) throw new Error('usage: node show-frames.mjs <tessarine> <frame_watch>');

  // Watches a title; answers { mapped, frames } once the watch ended.
  const watch = async (title, seconds, name) => {
    const dir = join(t.out, name);
    mkdirSync(dir, { recursive: true });
    const p = t.spawn(watcher, [title, String(seconds), dir], { stdio: ['ignore', 'pipe', 'inherit'] });
    let text = '';
    p.stdout.on('data', (b) => (text += b));
    const ended = new Promise((r) => p.once('exit', (code) => r(code)));
    await until(`the watch of ${title}`, () => text.startsWith('ready'), 5000);
    return {
      async result() {
        const code = await ended;
        const frames = text
          .split('\n')
          .filter((l) => l.startsWith('frame '))
          .map((l) => l.split(' ').map(Number))
          .map(([, ms, black, spread, desktop], i) => ({ i, ms, black, spread, desktop }));
        return { mapped: code === 0, frames, dir };
      },
    };
  };
  const expectClean = async (w, what) => {
    const r = await w.result();
    if (!r.mapped) throw new Error(`${what}: the window was never shown`);
    // A frame where only the desktop shows is one before the window appears on screen.
    const hidden = (f) => f.desktop > 0.99;
    const bad = r.frames.filter((f) => f.black > 0.5 || (f.spread < 8 && !hidden(f)));
    const shown = r.frames.find((f) => !hidden(f));
    console.log(`${what}: ${r.frames.length} frames from the map on; on screen from ${shown?.ms} ms`);
    if (process.env.FRAMES_VERBOSE)
      console.log(r.frames.map((f) => `${f.ms}:${f.black}/${f.spread}/${f.desktop}`).join(' '));
    if (r.frames.length === 0) throw new Error(`${what}: no frame captured`);
    if (hidden(r.frames.at(-1))) throw new Error(`${what}: the window never appeared on screen`);
    if (bad.length)
      throw new Error(
        `${what}: ${bad.length} empty or black frames, first #${bad[0].i} at ${bad[0].ms} ms (black ${bad[0].black}, spread ${bad[0].spread}); see ${r.dir}`,
      );
  };
  // A window may be mapped to render unseen (a one-pixel shape); nothing of it reaches the screen.
  const expectNever = async (w, what) => {
    const r = await w.result();
    const seen = r.frames.find((f) => f.desktop <= 0.99);
    if (seen) throw new Error(`${what}: the window was shown (frame #${seen.i} at ${seen.ms} ms); see ${r.dir}`);
  };

  // First start: the login window.
  let login = await watch(LOGIN_TITLE, 30, '1-first-start');
  const d = await t.launch();
  await expectClean(login, 'first start, login window');
  await d.window(LOGIN);
  await d.type('input[aria-label="手机号"]', '13800000001');
  await d.type('input[aria-label="验证码"]', '123456');
  let main = await watch(MAIN_TITLE, 30, '2-after-login');
  await d.clickClosing('button[type="submit"]');
  await expectClean(main, 'after the login, main window');
  await d.windowGone(LOGIN);
  await d.window(MAIN);
  await until('the signed-in user', async () => (await d.text('[data-testid="user"]').catch(() => '')) === '星河');
  // Let the web process write the stored session before the client is ended.
  await sleep(1500);
  await d.quit();
  await until('the client to end', () => x('xdotool', 'search', '--name', '^Brelmond').trim() === '', 10000);

  // Restart with the stored session: the main window alone.
  main = await watch(MAIN_TITLE, 30, '3-restart');
  login = await watch(LOGIN_TITLE, 8, '3-restart-login');
  const again = await t.launch();
  await expectClean(main, 'restart with a stored session, main window');
  await expectNever(login, 'restart with a stored session, login window');
  await again.window(MAIN);
  await until('the signed-in user', async () => (await again.text('[data-testid="user"]').catch(() => '')) === '星河');

  if (t.consoleErrors().length) throw new Error(`console errors:\n${t.consoleErrors().join('\n')}`);
});
