// The tour: sign in against the fake API and open, in the real client, every page of the main
// window as a user opens it, then every tab and dialog a page or the title bar offers, each from a
// freshly loaded window with no other page visited first (the pages' openings and dialogs come from
// the areas' fixtures/tour.mjs, see tour-pages.mjs; tabs and the title bar's openings are found in
// the window). Saves a screenshot of each; prints, for each page, the time from the opening click
// to the first frame with its content (a benchmark table, nothing is asserted on it). Fails on any
// console error or uncaught page error, on axe-core's colour-contrast, button-name, label and
// image-alt violations, on title tooltips left to the engine, on characters none of the stacks'
// faces holds, on form controls the GTK theme still paints, on elements none of whose classes has
// a rule and on pictures that failed to load. Also reports whether a WebDriver click counts as a
// user gesture for a first sound.
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { MAIN, scenario, until, WEB, x } from './harness.mjs';
import { ACCOUNT_BUTTON, shownPage, steps, tourPages } from './tour-pages.mjs';

// Installs the page-side clock: the opening's first input event (or address change) starts it,
// the first animation frame after the page's element holds content stops it.
const ARM = `
  const sel = arguments[0];
  const m = { start: null, content: null };
  window.__tourMark = m;
  const start = () => { if (m.start === null) m.start = performance.now(); };
  for (const t of ['mousedown', 'click', 'hashchange']) window.addEventListener(t, start, { capture: true, once: true });
  const filled = () => [...document.querySelectorAll(sel)].some((e) => e.textContent.trim() !== '' || e.querySelector('img, canvas, svg'));
  const check = () => {
    if (m.start === null || m.content !== null || !filled()) return;
    m.content = -1;
    requestAnimationFrame(() => { m.content = performance.now(); });
  };
  const obs = new MutationObserver(check);
  obs.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  window.__tourCheck = check;
`;

// A first sound two ways (a WebAudio tone and an audio element), answered as "<context state>/<play
// outcome>": started by a script alone, or from the handler of a WebDriver click.
const SOUND_PROBE = `
  window.__soundTry = async () => {
    const ctx = new AudioContext();
    const o = ctx.createOscillator();
    o.connect(ctx.destination);
    o.start();
    const rate = 8000, n = 1600, wav = new DataView(new ArrayBuffer(44 + n * 2));
    const put = (at, s) => [...s].forEach((c, i) => wav.setUint8(at + i, c.charCodeAt(0)));
    put(0, 'RIFF'); wav.setUint32(4, 36 + n * 2, true); put(8, 'WAVEfmt ');
    wav.setUint32(16, 16, true); wav.setUint16(20, 1, true); wav.setUint16(22, 1, true);
    wav.setUint32(24, rate, true); wav.setUint32(28, rate * 2, true); wav.setUint16(32, 2, true);
    wav.setUint16(34, 16, true); put(36, 'data'); wav.setUint32(40, n * 2, true);
    for (let i = 0; i < n; i++) wav.setInt16(44 + i * 2, Math.sin(i / 4) * 8000, true);
    const audio = new Audio(URL.createObjectURL(new Blob([wav.buffer], { type: 'audio/wav' })));
    const played = await audio.play().then(() => 'played', (e) => e.name);
    await new Promise((r) => setTimeout(r, 200));
    const state = ctx.state;
    o.stop();
    ctx.close();
    audio.pause();
    return state + '/' + played;
  };
  window.__soundState = null;
  const b = document.createElement('button');
  b.id = 'tour-sound';
  b.textContent = 'sound';
  b.style.cssText = 'position:fixed;right:0;bottom:0;z-index:99999';
  b.addEventListener('click', (e) => { window.__soundTry().then((s) => { window.__soundState = s + (e.isTrusted ? ' (trusted click)' : ' (untrusted click)'); b.remove(); }); });
  document.body.append(b);
`;

// What the engine would draw on its own in the shown page: form controls still painted by the GTK
// theme (computed appearance not none), and classes whose rule (in our stylesheets) is not loaded.
const LOOK = `
  const visible = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const what = (el) => el.tagName.toLowerCase() + (el.type ? '[' + el.type + ']' : '') + ' "' + (el.textContent || el.placeholder || el.getAttribute('aria-label') || '').trim().slice(0, 20) + '"';
  const gtk = [...document.querySelectorAll('button, input, select, textarea')]
    .filter((el) => visible(el) && el.type !== 'hidden')
    .filter((el) => { const s = getComputedStyle(el); return (s.appearance || s.webkitAppearance) !== 'none'; })
    .map(what);
  const ours = new Set(arguments[0]);
  const known = new Set();
  const walk = (rules) => { for (const r of rules) {
    if (r.selectorText) for (const m of r.selectorText.matchAll(/\\.(-?[_a-zA-Z][\\w-]*)/g)) known.add(m[1]);
    if (r.cssRules) walk(r.cssRules);
  } };
  for (const sh of document.styleSheets) { try { walk(sh.cssRules); } catch { /* another origin */ } }
  const bare = new Set();
  for (const el of document.querySelectorAll('[class]')) {
    if (!visible(el)) continue;
    const cls = typeof el.className === 'string' ? el.className.split(/\\s+/).filter(Boolean) : [];
    // A class our stylesheets give a rule to, with that rule not loaded now.
    for (const c of cls) if (ours.has(c) && !known.has(c)) bare.add(c);
  }
  // Titles would be GTK tooltips that outlive their element; the page shows its own instead.
  const titled = [...document.querySelectorAll('[title]:not(iframe)')].map(what);
  const shown = [...new Set([...(document.body.innerText + [...document.querySelectorAll('input[placeholder], textarea[placeholder]')].map((e) => e.placeholder).join(''))])].join('');
  // Pictures drawn as broken now, or failed since the window loaded.
  const broken = [...document.images].filter((i) => visible(i) && i.complete && i.naturalWidth === 0 && i.getAttribute('src')).map((i) => i.getAttribute('src'));
  const failed = [...(window.__tourBroken ?? [])];
  window.__tourBroken?.clear();
  return { gtk: [...new Set(gtk)], bare: [...bare], titled, shown, broken: [...new Set([...broken, ...failed])] };
`;

// Pictures that failed to load since the window loaded: one that fails draws the engine's
// broken-image frame until the page reacts (a badge that drops its picture on error still shows
// that frame first), so the failure counts even when the picture is gone by the screenshot.
const WATCH_PICTURES = `
  if (!window.__tourBroken) {
    window.__tourBroken = new Set();
    window.addEventListener('error', (e) => { if (e.target instanceof HTMLImageElement) window.__tourBroken.add(e.target.getAttribute('src')); }, true);
  }
`;

// The accessibility engine (axe-core from the pinned npm package), injected into the page. The
// rules the tour fails on; none of them is disabled.
const AXE = readFileSync(join(WEB, 'node_modules/axe-core/axe.min.js'), 'utf8');
const AXE_RULES = ['color-contrast', 'button-name', 'label', 'image-alt'];
async function axe(d) {
  if (!(await d.run('return typeof window.axe === "object";'))) await d.run(AXE);
  const found = await d.runAsync(
    `const done = arguments[arguments.length - 1];
     window.axe.run(document, { runOnly: { type: 'rule', values: arguments[0] }, resultTypes: ['violations'] })
       .then((r) => done(r.violations.map((v) => v.id + ': ' + v.nodes.slice(0, 6).map((n) => n.target.join(' ') + (n.any[0]?.data?.contrastRatio ? ' (' + n.any[0].data.contrastRatio + ')' : '')).join(' | '))), (e) => done(['axe failed: ' + e]));`,
    AXE_RULES,
  );
  return found;
}

// The faces the page stacks resolve to on this machine (tokens.css; Inter is bundled and covers
// Latin, which DejaVu covers too), with what fontconfig says each holds.
const FACES = ['Noto Sans CJK SC', 'DejaVu Sans', 'Noto Color Emoji', 'Symbola'];
function coverage() {
  const ranges = [];
  for (const family of FACES) {
    const out = x('fc-list', '--format', '%{charset}\n', `:family=${family}`);
    for (const part of out.split(/\s+/).filter(Boolean)) {
      const [a, b] = part.split('-').map((h) => parseInt(h, 16));
      ranges.push([a, b ?? a]);
    }
  }
  return ranges;
}
/** Characters of `text` no face holds (controls, spaces and joiners aside). */
function missingGlyphs(text, ranges) {
  return [...text].filter((ch) => {
    const c = ch.codePointAt(0);
    if (c < 0x21 || (c >= 0x7f && c < 0xa1) || [0x200b, 0x200c, 0x200d, 0xfe0f, 0x2028, 0x2029].includes(c))
      return false;
    return !ranges.some(([a, b]) => c >= a && c <= b);
  });
}

/** Every class a selector of the pages' stylesheets names. */
function styledClasses() {
  const out = new Set();
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const p = join(dir, name);
      if (statSync(p).isDirectory()) walk(p);
      else if (name.endsWith('.css')) {
        let sel = readFileSync(p, 'utf8')
          .replace(/\/\*[\s\S]*?\*\//g, '')
          .replace(/url\([^)]*\)/g, '');
        for (let prev = ''; prev !== sel;) [prev, sel] = [sel, sel.replace(/\{[^{}]*\}/g, ' ')];
        for (const m of sel.matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)) out.add(m[1]);
      }
    }
  };
  walk(join(WEB, 'src'));
  return [...out];
}

await scenario(
  'tour',
  async (t) => {
    const styled = styledClasses();
    const glyphs = coverage();
    if (glyphs.length === 0) throw new Error(`fontconfig knows none of ${FACES.join(', ')}`);
    let d = await t.launch();
    await t.signIn(d);
    await d.run(WATCH_PICTURES);

    // Finite animations (a dialog fading in) finish before the picture.
    const still = () =>
      until(
        'animations to end',
        () =>
          d.run(
            `return document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity);`,
          ),
        5000,
      ).catch(() => {});
    const rows = [];
    const faults = [];
    let n = 0;
    // The picture and the checks of what shows now, under `name`.
    const check = async (name) => {
      n += 1;
      await t.shot(d, `${String(n).padStart(2, '0')}-${name}.png`);
      const l = await d.run(LOOK, styled);
      for (const v of await axe(d)) faults.push(`${name}: ${v}`);
      if (l.gtk.length) faults.push(`${name}: drawn by the GTK theme: ${l.gtk.join(', ')}`);
      if (l.bare.length) faults.push(`${name}: classes whose rule is not loaded: ${l.bare.join(', ')}`);
      if (l.titled.length) faults.push(`${name}: title tooltips left to the engine: ${l.titled.join(', ')}`);
      if (l.broken.length) faults.push(`${name}: images drawn as broken: ${l.broken.join(', ')}`);
      const noGlyph = missingGlyphs(l.shown, glyphs);
      if (noGlyph.length)
        faults.push(
          `${name}: characters without a glyph: ${noGlyph.map((c) => `${c} U+${c.codePointAt(0).toString(16)}`).join(', ')}`,
        );
    };
    const look = async (name) => {
      await still();
      await check(name);
    };
    // Console errors from here on leave out the reloads' cancelled requests (below).
    const pageErrors = t.consoleErrors().length;
    const loaded = async () => {
      await d.find('[data-testid="main-root"][data-flags-loaded="yes"]');
      await until('the signed-in user', async () => (await d.text('[data-testid="user"]').catch(() => '')) === '星河');
      await d.run(WATCH_PICTURES);
    };
    // A reload now and then leaves the engine's web process stalled (WebDriver's commands then wait
    // past their limit; seen with a sound playing as the page went): the client is started again
    // once, on its stored session, and the tour goes on. A second stall fails the tour.
    let restarts = 0;
    const fresh = async () => {
      try {
        // Without the address's fragment, which would open its page again.
        await d.run(
          "window.__tourOld = true; history.replaceState(null, '', location.pathname + location.search); location.reload();",
        );
        // The old document may still answer for a moment.
        await until('the reloaded window', () => d.run('return !window.__tourOld;').catch(() => false), 20000);
        await loaded();
        return;
      } catch (e) {
        await t.shot(d, 'fresh-failed.png').catch(() => {});
        if (restarts++ > 0) throw e;
        console.error(`tour: a reload stalled (${e?.message ?? e}); starting the client again`);
      }
      d.kill();
      d = await t.launch();
      const main = await d.window(MAIN, 20000).then(
        () => true,
        () => false,
      );
      if (!main) await t.signIn(d);
      await loaded();
    };
    const tabNames = (scope) =>
      d.run(
        `return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());`,
        `${scope} [role="tab"]`,
      );
    const pages = await tourPages();
    // Every page from a freshly loaded window, with the time from its opening to its first frame
    // with content; the tabs it shows are noted for the walk below.
    for (const p of pages) {
      if (p !== pages[0]) await fresh();
      await d.run(ARM, shownPage(p.key));
      await steps(d, p.steps);
      const mark = await until(
        `page ${p.key} with content`,
        async () => {
          const m = await d.run('window.__tourCheck?.(); return window.__tourMark;');
          return m && m.content > 0 ? m : null;
        },
        15000,
      );
      await still();
      await check(p.key);
      p.tabs = await tabNames(shownPage(p.key).split(',')[0]);
      rows.push({ key: p.key, how: p.how, ms: mark.content - mark.start });
    }

    // Every dialog of the title bar, every tab and every dialog of a page and every tab of a dialog,
    // each from a freshly loaded window with no other page visited first. The title bar's and the
    // tabs are found in the window itself; the pages' dialogs are listed by their areas.
    const part = (s) => s.replace(/[^\p{L}\p{N}]+/gu, '');
    const DIALOG = '[role="dialog"], [aria-modal="true"]';
    // Opens `name` from a freshly loaded window by `open`, then looks at it; an opening that fails
    // is a fault of its own and the tour goes on. Answers whether it opened.
    let openings = 0;
    const visit = async (name, open) => {
      await fresh();
      openings += 1;
      try {
        // An item of the title bar that turns out to open a page: that page was seen already.
        if ((await open()) === 'page') return false;
      } catch (e) {
        faults.push(`${name}: the opening failed: ${String(e?.message ?? e).split('\n')[0]}`);
        await t.shot(d, `failed-${name}.png`).catch(() => {});
        return false;
      }
      await look(name);
      return true;
    };
    // The tabs inside `scope` but its first (seen with the opening), each opened from a fresh window.
    const tabsOf = async (name, scope, open, tabs) => {
      const sel = `${scope} [role="tab"]`;
      for (const tab of tabs.slice(1))
        await visit(`${name}-tab-${part(tab)}`, async () => {
          await open();
          await d.clickText(sel, tab);
          await d.find(`${sel}[aria-selected="true"]`);
        });
    };
    // A dialog's opening waits for its dialog unless its own last step waits for what it shows.
    const dialogShown = async (list) => {
      if (list.at(-1).wait === undefined) await d.find(DIALOG, 8000);
    };
    const withDialog = async (name, open) => {
      const scope = `:is(${DIALOG}, .shell-panel)`;
      if (await visit(name, open)) await tabsOf(name, scope, open, await tabNames(scope));
    };

    // The title bar: every button that opens something in place (window buttons and page openings
    // left out), then every item of the account menu that is not a page of its own.
    await fresh();
    const BAR = '[data-testid="titlebar"] button';
    // What the title bar opens in place: a dialog or one of the shell's side panels.
    const BAR_OPENS = `${DIALOG}, .shell-panel`;
    const titles = new Set(pages.map((p) => p.title));
    const barButtons = await d.run(`return [...document.querySelectorAll(${JSON.stringify(BAR)})]
    .filter((b) => b.getAttribute('aria-haspopup') !== 'menu')
    .map((b) => ({ text: b.textContent.trim(), label: b.getAttribute('aria-label') }))
    .filter((b) => !['最小化', '最大化', '关闭'].includes(b.label) && !['新人特惠'].includes(b.text) && !/客服/.test(b.text));`);
    for (const b of barButtons) {
      const open = async () => {
        if (b.label) await d.click(`${BAR}[aria-label="${b.label}"]`);
        else await d.clickText(BAR, b.text);
        await d.find(BAR_OPENS, 8000);
      };
      await withDialog(`bar-${part(b.label || b.text)}`, open);
    }
    await fresh();
    await d.click(ACCOUNT_BUTTON);
    const items = await d.run(
      'return [...document.querySelectorAll(\'[role="menuitem"]\')].map((e) => e.textContent.trim());',
    );
    for (const item of items.filter((i) => i !== '退出登录' && !titles.has(i))) {
      const open = async () => {
        await d.click(ACCOUNT_BUTTON);
        await d.clickText('[role="menuitem"]', item);
        const what = await until(
          `what ${item} opens`,
          () =>
            d.run(
              `return document.querySelector(arguments[0]) ? 'dialog' : document.querySelector('[data-page-root]:not([data-page-root="overview"])') ? 'page' : null;`,
              BAR_OPENS,
            ),
          8000,
        );
        return what;
      };
      await withDialog(`bar-account-${part(item)}`, open);
    }

    // Every page: its tabs, then every dialog its area lists, with the dialog's tabs.
    for (const p of pages) {
      const openPage = async () => {
        await steps(d, p.steps);
        await d.find(shownPage(p.key));
      };
      await tabsOf(p.key, shownPage(p.key).split(',')[0], openPage, p.tabs);
      for (const [dialog, list] of Object.entries(p.dialogs)) {
        await withDialog(`${p.key}-${part(dialog)}`, async () => {
          await openPage();
          await steps(d, list, p.key);
          await dialogShown(list);
        });
      }
    }
    console.log(`Openings from a fresh window: ${openings}.`);

    const table = [
      '| page | opened by | opening to first content (ms) |',
      '| --- | --- | ---: |',
      ...rows.map((r) => `| ${r.key} | ${r.how} | ${r.ms === null ? '—' : r.ms.toFixed(1)} |`),
    ].join('\n');
    console.log(`\nTime from a page's opening to its first frame with content, real client:\n${table}\n`);
    writeFileSync(join(t.out, 'timings.md'), `${table}\n`);

    // Sound: a script alone, then a handler of a WebDriver click.
    await d.run(SOUND_PROBE);
    const scripted = await d.runAsync('window.__soundTry().then(arguments[arguments.length - 1]);');
    await d.click('#tour-sound');
    const clicked = await until('the click sound', () => d.run('return window.__soundState;'), 5000);
    console.log(
      `First sound (AudioContext state/audio element play): script alone ${scripted}, WebDriver click ${clicked}.`,
    );

    // After the page tour, the tour's own reloads end what is in flight: WebKit reports cancelled
    // requests as refused by access control, and sockets still connecting as closed before they
    // were established.
    const reloadNoise =
      /Fetch API cannot load .* due to access control checks|WebSocket is closed before the connection is established/;
    const errors = t.consoleErrors().filter((l, i) => i < pageErrors || !reloadNoise.test(l));
    if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
    if (faults.length) throw new Error(`pages the engine draws on its own:\n${faults.join('\n')}`);
    if (n === 0) throw new Error('the tour opened no page');
  },
  { timeoutMs: 420000 },
);
