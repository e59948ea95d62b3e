// The pages the tour opens and how a user opens each. The list comes from the pages' own table
// (read from the page sources under Node); an opening below exists for every page that the
// shell itself can open, the sidebar being the default.
//
//   for (const p of await tourPages()) await p.open(driver);

import { mkdtempSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { build } from 'rolldown';
import { WEB } from './harness.mjs';

const SHELL = resolve(WEB, 'src/main/shell');

/** The page list of the main window: [{ key, title }], in table order. */
export async function pageList() {
  const table = join(SHELL, 'pageTable.ts');
  const entry = existsSync(table)
    ? `export { PAGE_LIST } from ${JSON.stringify(table)};`
    : `export { PAGE_KEYS } from ${JSON.stringify(join(SHELL, 'navigation.ts'))};
       export { PAGES } from ${JSON.stringify(join(SHELL, 'pages.tsx'))};`;
  const m = await importSource(entry);
  if (m.PAGE_LIST) return m.PAGE_LIST.map(({ key, title }) => ({ key, title }));
  return m.PAGE_KEYS.map((key) => ({ key, title: m.PAGES[key].title }));
}

/** The element of a shown page, which holds its content once it rendered. */
export const shownPage = (key) => `[data-page-root="${key}"], main[data-testid="page"][data-page="${key}"]`;

const SIDEBAR = 'nav[aria-label="主导航"] button';
const sidebar = (title) => (d) => d.clickText(SIDEBAR, title);
const titleBar = (text) => (d) => d.clickText('[data-testid="titlebar"] button', text);
export const ACCOUNT_BUTTON = '[data-testid="titlebar"] button[aria-haspopup="menu"]';
const accountMenu = (item) => async (d) => {
  await d.click(ACCOUNT_BUTTON);
  await d.clickText('[role="menuitem"]', item);
};
export const PREFERENCES = '[data-testid="preferences"]';
/** Opens the preferences dialog from the title bar's gear and presses its button `text`. */
const preferences = (text) => async (d) => {
  await d.click('[data-testid="titlebar"] button[aria-label="设置"]');
  await d.clickText(`${PREFERENCES} button`, text);
};
const address = (hash) => (d) => d.run('location.hash = arguments[0];', hash);
/** The partner center; its trial-call request (seeded, above the page) is rejected once it shows. */
async function centerWithoutTrial(d) {
  await sidebar('陪玩中心')(d);
  const trial = '[data-testid="trial-request"]';
  for (let i = 0; i < 50; i++) {
    if (await d.run(`return !!document.querySelector(${JSON.stringify(trial)});`)) return d.clickText(`${trial} button`, '拒绝');
    await new Promise((r) => setTimeout(r, 100));
  }
}

// How a page is opened when it is not a sidebar item. null: nothing in the shell opens it yet
// (only the area pages will); the tour lists such pages without opening them.
const OPENINGS = {
  quick: { how: 'sidebar 快速下单', open: sidebar('快速下单') },
  newcomer: { how: 'title bar 新人特惠', open: titleBar('新人特惠') },
  // By its icon: the button also shows the unread badge.
  support: { how: 'title bar 客服', open: (d) => d.click('[data-testid="titlebar"] button:has(> .fa-headset)') },
  following: { how: 'account menu 我的关注', open: accountMenu('我的关注') },
  blocklist: { how: 'account menu 我的黑名单', open: accountMenu('我的黑名单') },
  wallet: { how: 'address #/wallet/gold', open: address('#/wallet/gold') },
  settings: { how: 'preferences 全部设置 ›', open: preferences('全部设置 ›') },
  center: { how: 'sidebar 陪玩中心 (the seeded trial call rejected)', open: centerWithoutTrial },
  sample: null,
};

/** Every page with its opening ({ how, open } or null). */
export async function tourPages() {
  return (await pageList()).map(({ key, title }) => {
    const o = key in OPENINGS ? OPENINGS[key] : { how: `sidebar ${title}`, open: sidebar(title) };
    return { key, title, opening: o };
  });
}

// Bundles `source` (TypeScript importing the page sources) and imports it; styles and other
// assets the pages import are left out, and build-time settings read as unset.
async function importSource(source) {
  const dir = mkdtempSync(join(tmpdir(), 'velq-tour-'));
  try {
    const input = join(dir, 'entry.ts');
    writeFileSync(input, source);
    const noAssets = {
      name: 'no-assets',
      resolveId: (id) => (/\.(css|png|jpe?g|svg|gif|webp|woff2?|mp3|wav)(\?.*)?$/.test(id) ? '\0asset' : null),
      load: (id) => (id === '\0asset' ? 'export default "";' : null),
      // Build-time settings read as unset: the shipped pages and their defaults.
      transform: (code) => (code.includes('import.meta.env') ? code.replaceAll('import.meta.env', '({})') : null),
    };
    await build({ input, plugins: [noAssets], logLevel: 'silent', output: { dir: join(dir, 'out'), format: 'esm', entryFileNames: 'pages.mjs' } });
    return await import(pathToFileURL(join(dir, 'out', 'pages.mjs')).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
