// Quitting lets the pages say goodbye: a partner taking orders who quits with "直接退出" in the
// close dialog is reported offline to the server before the client ends. (The tray's 退出 runs
// the same quit.)
import { scenario, until } from './harness.mjs';

const CLOSE = '[data-testid="titlebar"] button[aria-label="关闭"]';
const DIALOG = '[data-testid="close-confirm"]';
const STATUS = '/api/v1/partner/online-status';

await scenario('quit-offline', async (t) => {
  const offline = async () =>
    (await t.requests(STATUS)).filter((r) => r.method === 'PUT' && r.body?.online_status === 'offline');
  const takingOrders = async (d) => {
    await t.signIn(d);
    await d.clickText('nav[aria-label="主导航"] button', '陪玩中心');
    // The seeded trial call shows above the page; rejecting it clears it.
    await d.find('[data-testid="trial-request"]');
    await d.clickText('[data-testid="trial-request"] button', '拒绝');
    await until('the partner taking orders', () =>
      d.run(
        `const h = document.querySelector('[data-testid="partner-hero"] [role="switch"]'); return !!h && h.textContent.includes('接单中');`,
      ),
    );
    await fetch(`${t.api.url}/__fixture/requests`, { method: 'DELETE' });
  };
  const ended = (what) => until(`the client to end after ${what}`, () => t.exitCode() !== null, 20000);

  // From the close dialog.
  const d = await t.launch();
  await takingOrders(d);
  await until('the main window to have focus', () => d.run('return document.hasFocus();'), 5000).catch(() => {});
  await d.click(CLOSE);
  await d.find(DIALOG, 5000);
  await d.clickTextClosing(`${DIALOG} button`, '直接退出').catch(() => {});
  await ended('直接退出');
  if (t.exitCode() !== 0) throw new Error(`the client ended with ${t.exitCode()}`);
  const afterDialog = await offline();
  if (afterDialog.length !== 1)
    throw new Error(`offline requests after 直接退出: ${JSON.stringify(await t.requests(STATUS))}`);
});
