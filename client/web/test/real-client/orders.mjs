// The customer's orders and the order center in the real client: "我的订单" in the personal center
// with the ten statuses, the detail of a running order with a chat message sent and one pushed on
// the order socket, the open detail following an order_update pushed for it, the order center's
// group pool with the join dialog and a join, then the "接单大厅" segment. Fails on any console error; a screenshot of each step.
import { scenario, until } from './harness.mjs';
import { KEY } from './webdriver.mjs';

const present = (css) => `return !!document.querySelector(${JSON.stringify(css)});`;
const textOf = (d, css) => d.run(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? '';`);

await scenario('orders', async (t) => {
  const d = await t.launch();
  await t.signIn(d);

  await d.clickText('nav[aria-label="主导航"] button', '个人中心');
  await d.click('[data-profile-tab="orders"]');
  await d.find('[data-order="7010"]');
  await until(
    'the pick action',
    async () => (await textOf(d, '[data-order="7002"] [data-action="pick"]')) === '选择陪玩（2）',
  );
  await t.shot(d, '1-my-orders.png');

  // The running order's detail: the history, a sent message, a pushed one on the order socket.
  await d.click('[data-order="7003"] [data-action="detail"]');
  await d.find('[data-testid="order-chat"]');
  await until('the history', async () =>
    (await textOf(d, '[data-testid="order-chat"]')).includes('老板好，我已进房间'),
  );
  await d.type('input[aria-label="输入消息"]', '马上到');
  await d.key(KEY.enter);
  await until('the sent message', async () => (await textOf(d, '[data-testid="order-chat"]')).includes('马上到'));
  await until('the order socket', async () => {
    const r = await fetch(`${t.api.url}/__fixture/ws`);
    return (await r.json()).some((s) => s.path === '/api/v1/ws/order');
  });
  const sent = await fetch(`${t.api.url}/__fixture/ws/send`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      path: '/api/v1/ws/order',
      message: {
        type: 'message',
        order_id: 7003,
        message: { id: 900, sender_role: 'runner', content: '开一把', created_at: new Date().toISOString() },
      },
    }),
  });
  if (!sent.ok) throw new Error(`socket push: HTTP ${sent.status}`);
  await until('the pushed message', async () => (await textOf(d, '[data-testid="order-chat"]')).includes('开一把'));
  await t.shot(d, '2-order-detail.png');
  // An order_update pushed for the open order: the detail follows it.
  if ((await textOf(d, '[data-testid="detail-status"]')) === '待确认')
    throw new Error('the running order already reads 待确认');
  await until('the partner socket', async () =>
    (await (await fetch(`${t.api.url}/__fixture/ws`)).json()).some((s) => s.path === '/ws/partner'),
  );
  const me = await d.run(
    `return JSON.parse(localStorage.getItem('auth_user') || sessionStorage.getItem('auth_user') || '{}').id ?? null;`,
  );
  const update = await fetch(`${t.api.url}/__fixture/ws/send`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      path: '/ws/partner',
      message: {
        type: 'order_update',
        data: { id: 7003, user_id: me, status: 'to_confirm', service_status: 'paused' },
      },
    }),
  });
  if (!update.ok) throw new Error(`order_update push: HTTP ${update.status}`);
  await until(
    'the detail to follow the pushed status',
    async () => (await textOf(d, '[data-testid="detail-status"]')) === '待确认',
  );
  await t.shot(d, '2b-order-detail-pushed.png');
  await d.key(KEY.escape);
  await until('the detail to close', async () => !(await d.run(present('[data-testid="order-detail"]'))));

  // The order center: the pool, the join dialog with its agreement, a join.
  await d.clickText('nav[aria-label="主导航"] button', '订单中心');
  await d.find('[data-testid="group-pool"]');
  await until('the pool count', async () =>
    (await textOf(d, '[data-testid="pool-count"]')).includes('共 1 个拼单还在招人'),
  );
  await t.shot(d, '3-order-center.png');
  await d.clickText('[data-group="801"] button', '立即加入');
  await d.find('[data-testid="join-dialog"]');
  await d.click('[data-testid="join-dialog"] input[type="checkbox"]');
  await t.shot(d, '4-join-dialog.png');
  await d.clickText('[data-testid="join-dialog"] button', '确认支付 300 灵石');
  await until('the joined group among mine', () => d.run(present('[data-my-group="801"]')));

  await d.clickText('[data-segment]', '接单大厅');
  await d.find('[data-testid="order-hall"]');
  await t.shot(d, '5-order-hall.png');

  const errors = t.consoleErrors();
  if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
});
