// The order hall and the personal center in the real client: the hall at the order center with
// its counts and pager, a grab confirmed, a pushed order for another tab raising the alert and
// "立即查看", then the personal center's statistics and wallet cards. Fails on any console
// error; a screenshot of each step.
import { scenario, until } from './harness.mjs';

const textOf = (d, css) => d.run(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? '';`);

await scenario('hall', async (t) => {
  const d = await t.launch();
  await t.signIn(d);

  await d.clickText('nav[aria-label="主导航"] button', '订单中心');
  await d.clickText('[data-segment]', '接单大厅');
  await d.find('[data-testid="order-hall"]');
  await until('the pool and quick-order count', async () =>
    (await textOf(d, '[data-hall-tab="random"]')).includes('（24）'),
  );
  await until('the pager', async () => (await textOf(d, 'nav[aria-label="分页"]')).includes('1/3'));
  await t.shot(d, '1-hall.png');

  await d.clickText('[data-hall-card="502"] button', '去抢单');
  await d.clickText('[role="dialog"] button', '确认抢单');
  await until('the grabbed card', async () => (await textOf(d, '[data-hall-card="502"]')).includes('等待老板确认'));

  // A new designated order on the partner socket while the pool shows: the alert names it.
  await until('the partner socket', async () => {
    const r = await fetch(`${t.api.url}/__fixture/ws`);
    return (await r.json()).some((s) => s.path === '/ws/partner');
  });
  const sent = await fetch(`${t.api.url}/__fixture/ws/send`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      path: '/ws/partner',
      message: {
        type: 'new_order',
        data: {
          id: 605,
          status: 'pending',
          origin: 'designated',
          game: 'CS2',
          stones_amount: 88,
          counterparty: { nickname: '阿北' },
          updated_at: '2030-01-01T00:00:00Z',
        },
      },
    }),
  });
  if (!sent.ok) throw new Error(`push: HTTP ${sent.status}`);
  await until('the new-order alert', async () =>
    (await textOf(d, '[data-testid="hall-alert"]')).includes('收到新订单 · CS2 · 阿北 · 收益 88 灵石'),
  );
  await t.shot(d, '2-hall-alert.png');
  await d.clickText('[data-testid="hall-alert"] button', '立即查看');
  await until(
    'the designated tab',
    async () =>
      (await d.run(`return document.querySelector('[data-hall-tab="designated"]')?.getAttribute('aria-selected');`)) ===
      'true',
  );
  await d.find('[data-hall-card="602"]');
  await t.shot(d, '3-hall-designated.png');

  await d.clickText('nav[aria-label="主导航"] button', '个人中心');
  await d.find('[data-testid="profile-page"]');
  await until('the statistics', async () => (await textOf(d, '[data-testid="me-orders-total"]')).includes('12,345'));
  await until('the wallet', async () => (await textOf(d, '[data-testid="me-coin-card"]')).includes('12,345'));
  await t.shot(d, '4-personal-center.png');

  const errors = t.consoleErrors();
  if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
});
