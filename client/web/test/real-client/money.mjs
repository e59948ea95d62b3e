// The wallet in the real client: "#gold" opens it with the ledger, a recharge of the first package
// shows the WeChat QR code, the fake payment channel's "paid" brings the "已到账" toast, and an
// amount typed in the withdrawal dialog shows its tax preview. Fails on any console error; a
// screenshot of each step.
import { scenario, until } from './harness.mjs';
import { KEY } from './webdriver.mjs';

const present = (css) => `return !!document.querySelector(${JSON.stringify(css)});`;
const QR = 'img[alt="微信支付二维码"]';
const textOf = (d, css) => d.run(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? '';`);

await scenario('money', async (t) => {
  const d = await t.launch();
  await t.signIn(d);

  await d.run(`location.hash = '#gold';`);
  await d.find('[data-testid="wallet-page"]');
  await d.find('[data-testid="ledger"]');
  await t.shot(d, '1-wallet-ledger.png');
  await d.key(KEY.escape);
  await until('the ledger to close', async () => !(await d.run(present('[data-testid="ledger"]'))));

  // The first package paid by WeChat: the QR code carries an image.
  await d.clickText('[data-testid="stone-card"] button', '去充值');
  await d.click('[data-testid="recharge-package"]');
  await d.click('[data-testid="recharge-submit"]');
  await until('the QR image', () =>
    d.run(`return document.querySelector(${JSON.stringify(QR)})?.getAttribute('src') ?? '';`),
  );
  await t.shot(d, '2-recharge-qr.png');

  // The page asks for the order's status while the code shows: that path names the order.
  const polls = await until('the status poll', async () => {
    const r = await t.requests('/api/v1/recharge/purchase/:no/status');
    return r.length > 0 && r;
  });
  const no = polls[0].path.split('/')[5];
  const paid = await fetch(`${t.api.url}/fake-pay/${encodeURIComponent(no)}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ status: 'paid' }),
  });
  if (!paid.ok) throw new Error(`fake payment of ${no}: HTTP ${paid.status}`);
  await until('the "已到账" toast', async () => (await textOf(d, '.shell-toast')).startsWith('已到账'));

  // A withdrawal amount: the preview of the tax and the net amount.
  await until('the recharge dialog to close', async () => !(await d.run(present(QR))));
  await d.clickText('[data-testid="coin-card"] button', '去提现');
  await d.type('input[aria-label="提现金额"]', '100');
  await until('the withdrawal preview', async () =>
    (await textOf(d, '[data-testid="withdraw-preview"]')).includes('预计到手'),
  );
  await t.shot(d, '3-withdraw-preview.png');
  await d.key(KEY.escape);
  await until('the withdrawal dialog to close', async () => !(await d.run(present('input[aria-label="提现金额"]'))));

  const errors = t.consoleErrors();
  if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
});
