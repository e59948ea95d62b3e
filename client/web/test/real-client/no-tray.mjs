// Hiding to the tray on a desktop with no tray host (no StatusNotifier watcher on the bus, no
// system-tray selection owner on the display; a window manager, openbox): the close dialog says
// the window will be minimised, and "最小化到托盘" minimises the window (iconic, still mapped for
// the window manager) instead of hiding it where nothing could bring it back.
import { scenario, until, x } from './harness.mjs';

const CLOSE = '[data-testid="titlebar"] button[aria-label="关闭"]';
const DIALOG = '[data-testid="close-confirm"]';
const wmState = (win) => x('xprop', '-id', win, 'WM_STATE');

await scenario('no-tray', async (t) => {
  await t.windowManager();
  const d = await t.launch();
  await t.signIn(d);
  const win = await until(
    'the main X window',
    () => x('xdotool', 'search', '--onlyvisible', '--name', '^Brelmond电竞$').trim().split('\n')[0],
  );
  await until('the main window to have focus', () => d.run('return document.hasFocus();'), 5000).catch(() => {});

  await d.click(CLOSE);
  await d.find(`${DIALOG} [data-testid="no-tray"]`);
  await t.shot(d, '1-close-dialog.png');
  // Clicked from a script: the driver's pointer action was seen to go unanswered past its limit
  // when the click minimises the window.
  await d.run(
    `[...document.querySelectorAll(arguments[0])].find((b) => b.textContent.includes('最小化到托盘')).click();`,
    `${DIALOG} button`,
  );
  await until('the window to be minimised', () => /Iconic/.test(wmState(win)), 10000);
  if (t.consoleErrors().length) throw new Error(`console errors:\n${t.consoleErrors().join('\n')}`);
});
