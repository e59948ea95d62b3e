// At the main window's minimum size the title bar still shows every window button whole.
import { scenario, until, x } from './harness.mjs';
import { sleep } from './webdriver.mjs';

await scenario('titlebar-min-size', async (t) => {
  await t.windowManager();
  const d = await t.launch();
  await t.signIn(d);
  const win = await until(
    'the main X window',
    () => x('xdotool', 'search', '--onlyvisible', '--name', '^Brelmond电竞$').trim().split('\n')[0],
  );
  // Asked for less than the minimum, the window manager keeps the minimum (700 × 450).
  x('xdotool', 'windowsize', win, '300', '200');
  await until('the minimum width', () => d.run('return window.innerWidth;').then((w) => w === 700), 5000);
  await sleep(300);
  await t.shot(d, 'minimum-size.png');
  const outside = await d.run(`
    return ['最小化', '最大化', '关闭'].filter((l) => {
      const r = document.querySelector('[data-testid="titlebar"] button[aria-label="' + l + '"]')?.getBoundingClientRect();
      return !r || r.width === 0 || r.left < 0 || r.right > window.innerWidth || r.bottom > window.innerHeight;
    });`);
  if (outside.length) throw new Error(`window buttons out of view at 700 px: ${outside.join(', ')}`);
});
