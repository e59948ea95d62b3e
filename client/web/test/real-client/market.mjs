// The partner market in the real client: "陪玩" from the main navigation, a partner's profile with
// its reviews (its voice sample starts on opening), and an order paid from the balance up to the
// success view. Fails on any console error; a screenshot of each step.
import { scenario, until } from './harness.mjs';
import { KEY } from './webdriver.mjs';

const MARKET = '[data-page-root="partner"] [data-testid="market-page"]';
const PROFILE = '[role="dialog"][aria-label="陪玩主页"]';
const ORDER = '.mk-po';
const present = (css) => `return !!document.querySelector(${JSON.stringify(css)});`;

// The success view closes itself shortly after it shows: an observer keeps what it read.
const WATCH_SUCCESS = `
  window.__orderSuccess = null;
  const look = () => {
    const v = document.querySelector('${ORDER}[data-view="success"]');
    if (v && !window.__orderSuccess) window.__orderSuccess = v.querySelector('[data-testid="po-summary"]')?.textContent ?? '';
  };
  new MutationObserver(look).observe(document.body, { subtree: true, childList: true, attributes: true });
`;

await scenario('market', async (t) => {
  const d = await t.launch();
  await t.signIn(d);

  await d.clickText('nav[aria-label="主导航"] button', '陪玩');
  await d.find(`${MARKET} .mk-card`);
  await t.shot(d, '1-market.png');

  // A profile from the card's name: the dialog with its reviews; Escape closes it.
  await d.click('.mk-card[data-profile-id="1"] .mk-card-name');
  await d.find(`${PROFILE} .pf-review`);
  await t.shot(d, '2-profile.png');
  // The player loads the first game's sample through the real media stack.
  await until('the sample to be fetched', async () => (await t.requests('/samples/abei-lol.mp3')).length > 0);
  await d.key(KEY.escape);
  await until('the profile to close', async () => !(await d.run(present(PROFILE))));

  // An order of one match from 小满's card, paid from the balance.
  await d.clickText('.mk-card[data-profile-id="3"] button', '去下单');
  const submit = `${ORDER} [data-testid="po-submit"]`;
  await until('the quote', async () => (await d.text(submit).catch(() => '')) === '确认下单 590 灵石');
  await d.run(WATCH_SUCCESS);
  await d.click(submit);
  const summary = await until('the success view', () => d.run('return window.__orderSuccess;'));
  await t.shot(d, '3-order-success.png');
  if (!/^订单号 #\d+ · 1 局 · 590 灵石/.test(summary)) throw new Error(`success view reads "${summary}"`);

  const creates = (await t.requests('/api/v1/order/create')).filter((r) => r.method === 'POST');
  if (creates.length !== 1 || creates[0].body?.partner_id !== 3)
    throw new Error(`order requests: ${JSON.stringify(creates)}`);

  const errors = t.consoleErrors();
  if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
});
