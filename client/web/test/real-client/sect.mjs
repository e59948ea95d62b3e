// Sects in the real client: "宗门" from the main navigation with the leader's header button, the
// sect ranking, the leader's own sect with its banners and members, the announcements tab, the
// management dialog (clearing the banners sends an empty list) and the commission ledger with a
// reversed entry. Fails on any console error; a screenshot of each page.
import { scenario, until } from './harness.mjs';
import { KEY } from './webdriver.mjs';

const MARKET = '[data-page-root="sect"] [data-testid="sect-market"]';
const DETAIL = '[data-page-root="sect"] [data-testid="sect-detail"][data-sect-id="1"]';
const MANAGE = '[data-testid="sect-manage"]';
const LEDGER = '[data-testid="sect-commission"]';
const present = (css) => `return !!document.querySelector(${JSON.stringify(css)});`;
const textOf = (d, css) => d.run(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? '';`);

await scenario('sect', async (t) => {
  const d = await t.launch();
  await t.signIn(d);

  await d.clickText('nav[aria-label="主导航"] button', '宗门');
  await d.find(`${MARKET} .sect-card[data-sect-id="1"]`);
  await until(
    'the header button',
    async () => (await textOf(d, '[data-testid="sect-head-button"]')) === '进入宗门待审核 2',
  );
  await t.shot(d, '1-market.png');

  await d.clickText(`${MARKET} button`, '排行榜');
  await until('my rank', async () =>
    (await textOf(d, '[data-testid="sect-rank-line"]')).startsWith('我宗排名：第 1 名'),
  );
  await t.shot(d, '2-ranking.png');
  await d.clickText('[data-testid="sect-ranking"] button', '返回宗门市场');

  // The header button opens my own sect.
  await d.click('[data-testid="sect-head-button"]');
  await d.find(`${DETAIL} [data-testid="sect-carousel"] img`);
  await d.find(`${DETAIL} .mk-member`);
  await until('the commission line', async () =>
    (await textOf(d, '[data-testid="sect-commission-line"]')).startsWith('本月分成 11 金币'),
  );
  await t.shot(d, '3-sect-page.png');

  await d.clickText(`${DETAIL} [role="tab"]`, '公告');
  await d.find(`${DETAIL} .sect-ann[data-announcement-id="2"]`);
  const chip = await textOf(d, '.sect-ann[data-announcement-id="2"] .sect-ann-kind');
  if (chip !== '普通公告') throw new Error(`an unknown kind reads "${chip}"`);
  await t.shot(d, '4-announcements.png');

  await d.clickText(`${DETAIL} button`, '宗门管理');
  await d.find(`${MANAGE} li[data-partner-id="6"]`);
  await t.shot(d, '5-management.png');
  await d.clickText(`${MANAGE} button`, '清空轮播图');
  await d.clickText(`${MANAGE} button`, '保存资料');
  const saved = await until('the save', async () => {
    const r = (await t.requests('/api/v1/sect/:id')).filter((x) => x.method === 'PUT');
    return r.length > 0 && r[0];
  });
  if (JSON.stringify(saved.body.banner_base64s) !== '[]' || 'cover_base64' in saved.body)
    throw new Error(`save body: ${JSON.stringify(saved.body)}`);
  await until('the banners to go', async () => !(await d.run(present(`${DETAIL} [data-testid="sect-carousel"]`))));
  await d.key(KEY.escape);
  await until('the management dialog to close', async () => !(await d.run(present(MANAGE))));

  await d.clickText(`${DETAIL} button`, '分成明细');
  await d.find(`${LEDGER} [data-entry-id="3"]`);
  const reversed = await textOf(d, `${LEDGER} [data-entry-id="3"] [data-testid="commission-amount"]`);
  if (reversed !== '-8 金币') throw new Error(`reversed entry reads "${reversed}"`);
  await t.shot(d, '6-commissions.png');
  await d.key(KEY.escape);
  await until('the ledger to close', async () => !(await d.run(present(LEDGER))));

  const errors = t.consoleErrors();
  if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
});
