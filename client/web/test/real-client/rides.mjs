// Ride orders, quick orders and the order wizard in the real client: a ride published through
// "快速下单", the hall's ride wall with an accepted assembly, the random tab's quick-order card
// signed up for, and a direct request waiting for sign-ups. Fails on any console error; a
// screenshot of each step.
import { scenario, until } from './harness.mjs';

const WIZARD = '[data-page-root="quick"] [data-testid="order-wizard"]';
const MAIN_BUTTON = `${WIZARD} .wz-main`;
const step = (d) => d.run(`return document.querySelector(${JSON.stringify(WIZARD)})?.getAttribute('data-step') ?? '';`);
const present = (css) => `return !!document.querySelector(${JSON.stringify(css)});`;

await scenario('rides', async (t) => {
  const d = await t.launch();
  await t.signIn(d);

  // A ride order from the wizard: mode, game and the first tier, then publication.
  await d.clickText('nav[aria-label="快捷入口"] button', '快速下单');
  await d.find(WIZARD);
  await d.click(`${WIZARD} [data-mode="tail"]`);
  await d.clickText(`${WIZARD} .wz-chip`, '英雄联盟');
  await d.find(`${WIZARD} [data-tier="standard"][aria-pressed="true"]`);
  await t.shot(d, '1-wizard-tail.png');
  await d.click(MAIN_BUTTON);
  await until('step 2', async () => (await step(d)) === '2');
  await d.click(`${WIZARD} .wz-agree input`);
  await t.shot(d, '2-wizard-confirm.png');
  await d.click(MAIN_BUTTON);
  await until('the done page', async () => (await step(d)) === '5');
  const number = await d.text(`${WIZARD} [data-testid="wz-number"]`);
  if (!/^#\d+$/.test(number)) throw new Error(`ride number reads "${number}"`);
  await t.shot(d, '3-wizard-done.png');
  const rides = (await t.requests('/api/v1/ride-orders')).filter((r) => r.method === 'POST');
  if (rides.length !== 1 || rides[0].body?.bid_stones !== 40 || rides[0].body?.ride_tier !== 'standard')
    throw new Error(`ride requests: ${JSON.stringify(rides)}`);

  // The hall: the ride wall, one request accepted into an assembly.
  await d.clickText('nav[aria-label="主导航"] button', '订单中心');
  await d.clickText('[data-segment]', '接单大厅');
  await d.find('[data-testid="order-hall"] [data-quick-card="901"]');
  await t.shot(d, '4-hall-quick-card.png');
  await d.clickText('[data-quick-card="901"] button', '报名');
  await d.find('[data-quick-card="901"] .hall-grabbed');
  await d.click('[data-hall-tab="tail"]');
  await d.find('[data-ride-card="801"]');
  await t.shot(d, '5-ride-wall.png');
  await d.clickText('[data-ride-card="801"] button', '去接单');
  await d.clickText('[role="dialog"] button', '确认接单');
  await d.find('[data-assembly] [data-member="801"]');
  await until('the card to leave the wall', async () => !(await d.run(present('[data-ride-card="801"]'))));
  await t.shot(d, '6-assembly.png');

  // A direct request: published from the wizard, waiting for sign-ups at step 3.
  await d.clickText('nav[aria-label="主导航"] button', '首页');
  await d.clickText('nav[aria-label="快捷入口"] button', '快速下单');
  await d.find(WIZARD);
  if ((await step(d)) === '5') await d.clickText(`${WIZARD} button`, '再下一单');
  await d.click(`${WIZARD} [data-mode="direct"]`);
  await d.clickText(`${WIZARD} .wz-chip`, '英雄联盟');
  await d.click(MAIN_BUTTON);
  await until('step 2', async () => (await step(d)) === '2');
  await d.click(`${WIZARD} .wz-agree input`);
  await d.click(MAIN_BUTTON);
  await until('step 3', async () => (await step(d)) === '3');
  await d.find(`${WIZARD} [data-candidate="1"]`);
  await t.shot(d, '7-wizard-signups.png');

  const errors = t.consoleErrors();
  if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
});
