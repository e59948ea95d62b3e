// The main window's close button asks again after every way of dismissing its dialog: the
// dialog's ×, Escape, and a click outside it.
import { scenario, until } from './harness.mjs';

const CLOSE = '[data-testid="titlebar"] button[aria-label="关闭"]';
const DIALOG = '[data-testid="close-confirm"]';

await scenario('close-dialog', async (t) => {
  const d = await t.launch();
  await t.signIn(d);
  // The window's focus withdraws an open close confirmation (on purpose): let the window take its
  // focus after sign-in before asking, so a late focus event on a loaded machine closes nothing.
  await until('the main window to have focus', () => d.run('return document.hasFocus();'), 5000).catch(() => {});
  await new Promise((r) => setTimeout(r, 500));

  const shown = () => d.run('return document.querySelector(arguments[0]) !== null;', DIALOG);
  const ask = async (after) => {
    await d.click(CLOSE);
    await until(`the close dialog ${after}`, shown, 5000);
  };
  const ways = [
    ['its ×', () => d.click(`${DIALOG} button[aria-label="关闭"]`)],
    ['Escape', () => d.key('\uE00C')],
    ['a click outside', () => d.clickAt(8, 200)],
  ];
  await ask('at first');
  for (const [way, dismiss] of ways) {
    await dismiss();
    await until(`the dialog to close on ${way}`, async () => !(await shown()), 5000);
    await ask(`after dismissing it with ${way}`);
  }
  await t.shot(d, 'asked-again.png');
  if (t.consoleErrors().length) throw new Error(`console errors:\n${t.consoleErrors().join('\n')}`);
});
