// 评审团 and the support center in the real client: the case list, a case's detail with a
// comment pushed through the case socket, the filing dialog's first step, the support center's
// conversation with a message and its automatic reply, and the after-sales tab. Fails on any
// console error; a screenshot of each page.
import { scenario, until } from './harness.mjs';
import { KEY } from './webdriver.mjs';

const present = (css) => `return !!document.querySelector(${JSON.stringify(css)});`;
const textOf = (d, css) => d.run(`return document.querySelector(${JSON.stringify(css)})?.innerText ?? '';`);

await scenario('arbitration', async (t) => {
  const d = await t.launch();
  await t.signIn(d);

  // The list of my cases.
  await d.run(`location.hash = '#/arbitration';`);
  await d.find('[data-testid="arbitration-page"]');
  await d.find('[data-testid="arb-card"][data-case="41"]');
  await until('the statistics', async () => (await textOf(d, '.arb-stats')).includes('5'));
  await t.shot(d, '1-arbitration-list.png');

  // A case: its socket opens and a pushed comment shows.
  await d.click('[data-testid="arb-card"][data-case="41"]');
  await d.find('[data-testid="arb-detail"][data-case="41"][data-socket="open"]');
  const pushed = await fetch(`${t.api.url}/__fixture/ws/send`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      path: '/ws/arbitration',
      message: {
        type: 'message',
        data: {
          case_id: 41,
          message: {
            id: 900,
            sender_uid: 7,
            nickname: '围观者',
            content: '真实客户端推送',
            create_at: '2026-12-26T12:00:00+08:00',
          },
        },
      },
    }),
  });
  if (!pushed.ok) throw new Error(`socket push: HTTP ${pushed.status}`);
  await until('the pushed comment', async () =>
    (await textOf(d, '[data-testid="arb-detail"]')).includes('真实客户端推送'),
  );
  await t.shot(d, '2-arbitration-detail.png');

  // The filing dialog: pick an order, step 2, Escape back to step 1 and out.
  await d.clickText('button', '返回列表');
  await d.find('[data-testid="arb-card"]');
  await d.clickText('.arb-side button', '发起评审');
  await d.find('[data-testid="arb-filing"] [role="option"]');
  await d.click('[data-testid="arb-filing"] [role="option"]');
  await d.clickText('[data-testid="arb-filing"] button', '下一步');
  await d.find('[data-testid="arb-filing-step2"]');
  await t.shot(d, '3-arbitration-filing.png');
  await d.key(KEY.escape);
  await d.find('[data-testid="arb-filing-step1"]');
  await d.key(KEY.escape);
  await until('the filing dialog to close', async () => !(await d.run(present('[data-testid="arb-filing"]'))));

  // The support center: a message gets the assistant's reply.
  // The title bar's support button reads "客服" and its unread badge (conversation 11 has one).
  await until('the support badge', async () => (await textOf(d, '.shell-icon-btn .shell-badge')) === '1');
  await d.clickText('.shell-icon-btn', '客服1');
  await d.find('[data-testid="support-page"]');
  await until('the conversation', async () =>
    (await textOf(d, '[data-testid="sup-msgs"]')).includes('您好，请问还有什么可以帮您？'),
  );
  await d.type('[data-testid="sup-text"]', '灵石什么时候到账');
  await d.key(KEY.enter);
  await until('the automatic reply', async () =>
    (await textOf(d, '[data-testid="sup-msgs"]')).includes('智能客服已收到'),
  );
  await t.shot(d, '4-support.png');
  await d.clickText('[role="tab"]', '售后单');
  await d.find('[data-testid="sup-as-item"]');
  await t.shot(d, '5-support-after-sales.png');

  const errors = t.consoleErrors();
  if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
});
