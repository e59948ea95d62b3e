// The pages the tour opens, how a user opens each, and the dialogs each page offers. The page list
// comes from the pages' own table (read from the page sources under Node); the openings come from
// the areas: every src/areas/<area>/fixtures/tour.mjs exports `pages`, plain data by page key:
//
//   export const pages = {
//     wallet: {
//       how: 'address #/wallet/gold',           // what the timing table prints
//       open: [{ hash: '#/wallet/gold' }],      // left out: the sidebar item with the page's title
//       dialogs: { 提现: [{ click: 'button', text: '去提现' }] },
//     },
//   };
//
// A step is { click: css } (the first match), { click: css, text } (the first match reading
// `text`), { hash } (sets the address) or { wait: css }; a click given `optional: ms` waits up to
// that long for its element and is skipped when none shows. A dialog's list that ends on a wait
// opens a view of the page instead (the tour then waits for no dialog). Selectors of a page's dialog steps
// are taken inside the shown page unless they start with "body " (a dialog in a portal, say).
// Tabs ([role="tab"]) need no entry: the tour finds them in each page and dialog.
//
//   for (const p of await tourPages()) { await openPage(d, p); await steps(d, p.dialogs.提现, p.key); }

import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { build } from 'rolldown';
import { until, WEB } from './harness.mjs';

const SHELL = resolve(WEB, 'src/main/shell');
export const AREAS = resolve(WEB, 'src/areas');

/** The page list of the main window: [{ key, title }], in table order. */
export async function pageList() {
  const m = await importSource(`export { PAGE_TABLE } from ${JSON.stringify(join(SHELL, 'pageTable.ts'))};`);
  return m.PAGE_TABLE.filter((r) => !r.testOnly).map(({ key, title, nav }) => ({ key, title, nav }));
}

/** The element of a shown page, which holds its content once it rendered. */
export const shownPage = (key) => `[data-page-root="${key}"], main[data-testid="page"][data-page="${key}"]`;

export const ACCOUNT_BUTTON = '[data-testid="titlebar"] button[aria-haspopup="menu"]';
export const PREFERENCES = '[data-testid="preferences"]';
const SIDEBAR = 'nav[aria-label="主导航"] button';

const STEP_KEYS = new Set(['click', 'text', 'hash', 'wait', 'optional']);
const ENTRY_KEYS = new Set(['how', 'open', 'dialogs']);

/** Checks one step list, so a typo in an area's module fails the tour at its start. */
function checkSteps(where, list) {
  if (!Array.isArray(list) || list.length === 0) throw new Error(`${where}: a step list, not ${JSON.stringify(list)}`);
  for (const s of list) {
    const keys = Object.keys(s ?? {});
    const bad = keys.filter((k) => !STEP_KEYS.has(k));
    const kinds = keys.filter((k) => k === 'click' || k === 'hash' || k === 'wait');
    if (bad.length || kinds.length !== 1)
      throw new Error(`${where}: step ${JSON.stringify(s)} is not one of click, hash, wait`);
  }
}

/** Every area's openings: { [pageKey]: { area, how?, open?, dialogs } }. */
export async function areaOpenings(dir = AREAS) {
  const out = {};
  const names = readdirSync(dir, { withFileTypes: true })
    .filter((e) => e.isDirectory() && existsSync(join(dir, e.name, 'fixtures', 'tour.mjs')))
    .map((e) => e.name)
    .sort();
  for (const area of names) {
    const mod = await import(pathToFileURL(join(dir, area, 'fixtures', 'tour.mjs')).href);
    for (const key of Object.keys(mod))
      if (key !== 'pages') throw new Error(`tour openings of ${area}: unknown export "${key}"`);
    for (const [key, entry] of Object.entries(mod.pages ?? {})) {
      const where = `src/areas/${area}/fixtures/tour.mjs, page ${key}`;
      if (out[key]) throw new Error(`${where}: also given by ${out[key].area}`);
      for (const k of Object.keys(entry)) if (!ENTRY_KEYS.has(k)) throw new Error(`${where}: unknown field "${k}"`);
      if (entry.open) checkSteps(`${where}, open`, entry.open);
      for (const [name, list] of Object.entries(entry.dialogs ?? {})) checkSteps(`${where}, dialog ${name}`, list);
      out[key] = { area, ...entry, dialogs: entry.dialogs ?? {} };
    }
  }
  return out;
}

/** Every shipped page with its opening ({ how, steps }) and its dialogs ({ name: steps }). A page
 *  the sidebar does not list needs an opening from its area; one without fails here. */
export async function tourPages() {
  const [list, openings] = await Promise.all([pageList(), areaOpenings()]);
  const keys = new Set(list.map((p) => p.key));
  for (const key of Object.keys(openings))
    if (!keys.has(key))
      throw new Error(`src/areas/${openings[key].area}/fixtures/tour.mjs: no page "${key}" in the page table`);
  return list.map(({ key, title, nav }) => {
    const o = openings[key];
    if (!o?.open && nav === null)
      throw new Error(`page ${key} is not in the sidebar: its area's fixtures/tour.mjs gives its opening`);
    return {
      key,
      title,
      how: o?.how ?? (o?.open ? 'area opening' : `sidebar ${title}`),
      steps: o?.open ?? [{ click: SIDEBAR, text: title }],
      dialogs: o?.dialogs ?? {},
    };
  });
}

/** Runs `list` in the window of `d`; selectors are scoped to the shown page `key` when given. */
export async function steps(d, list, key = null) {
  const root = key ? `[data-page-root="${key}"]` : null;
  const scoped = (css) =>
    root && !css.startsWith('body ')
      ? css
          .split(',')
          .map((c) => `${root} ${c.trim()}`)
          .join(', ')
      : css;
  for (const s of list) {
    if (s.hash !== undefined) {
      await d.run('location.hash = arguments[0];', s.hash);
      continue;
    }
    if (s.wait !== undefined) {
      await d.find(scoped(s.wait));
      continue;
    }
    const css = scoped(s.click);
    if (s.optional) {
      const there = await until(
        `${css} ${s.text ?? ''}`,
        () =>
          d.run(
            'return [...document.querySelectorAll(arguments[0])].some((e) => arguments[1] === null || e.textContent.trim() === arguments[1]);',
            css,
            s.text ?? null,
          ),
        s.optional,
      ).then(
        () => true,
        () => false,
      );
      if (!there) continue;
    }
    await steady(d, css, s.text ?? null);
    if (s.text !== undefined) await d.clickText(css, s.text);
    else await d.click(css);
  }
}

// Waits until the element a click aims at has shown and stays put between two looks: a click lands
// on the point where it was, so a neighbour that grows as its data arrives would take it.
async function steady(d, css, text) {
  const where = `const e = [...document.querySelectorAll(arguments[0])].find((x) => arguments[1] === null || x.textContent.trim() === arguments[1]);
    if (!e) return null; const r = e.getBoundingClientRect(); return r.width > 0 ? [r.x, r.y, r.width, r.height].join() : null;`;
  let last = null;
  await until(`${css} ${text ?? ''} to keep its place`, async () => {
    const now = await d.run(where, css, text).catch(() => null);
    const same = now !== null && now === last;
    last = now;
    return same;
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
    await build({
      input,
      plugins: [noAssets],
      logLevel: 'silent',
      output: { dir: join(dir, 'out'), format: 'esm', entryFileNames: 'pages.mjs' },
    });
    return await import(pathToFileURL(join(dir, 'out', 'pages.mjs')).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
