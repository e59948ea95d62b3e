// The main window as a window manager (openbox) sees it, driven with real X input: a press on
// an edge or corner band resizes it (never below the minimum size, never while maximized), a
// drag on an empty part of the title bar moves it, and a double click there maximizes and
// restores it.
import { scenario, until, x } from './harness.mjs';
import { sleep } from './webdriver.mjs';

export const MIN = { width: 700, height: 450 };

function geometry(win) {
  const g = Object.fromEntries(
    x('xdotool', 'getwindowgeometry', '--shell', win)
      .trim()
      .split('\n')
      .map((l) => l.split('='))
      .map(([k, v]) => [k, Number(v)]),
  );
  return { x: g.X, y: g.Y, width: g.WIDTH, height: g.HEIGHT };
}
const maximized = (win) => /MAXIMIZED_HORZ/.test(x('xprop', '-id', win, '_NET_WM_STATE'));

async function drag(from, to) {
  x('xdotool', 'mousemove', String(from.x), String(from.y));
  await sleep(150);
  x('xdotool', 'mousedown', '1');
  await sleep(100);
  const steps = 8;
  for (let i = 1; i <= steps; i++) {
    x(
      'xdotool',
      'mousemove',
      String(Math.round(from.x + ((to.x - from.x) * i) / steps)),
      String(Math.round(from.y + ((to.y - from.y) * i) / steps)),
    );
    await sleep(30);
  }
  await sleep(100);
  x('xdotool', 'mouseup', '1');
  await sleep(300);
}

await scenario('window-frame', async (t) => {
  await t.windowManager();
  const d = await t.launch();
  await t.signIn(d);
  const win = await until(
    'the main X window',
    () => x('xdotool', 'search', '--onlyvisible', '--name', '^Brelmond电竞$').trim().split('\n')[0],
  );
  await until('a settled size', async () => geometry(win).width > 0);
  await sleep(500);

  // Edge and corner drags: [press point from the window's geometry, pointer offset, expected size].
  const cases = [
    [
      'right edge',
      (g) => ({ x: g.x + g.width - 2, y: g.y + g.height / 2 }),
      { x: 120, y: 0 },
      (g) => ({ width: g.width + 120, height: g.height }),
    ],
    [
      'bottom edge',
      (g) => ({ x: g.x + g.width / 2, y: g.y + g.height - 2 }),
      { x: 0, y: -90 },
      (g) => ({ width: g.width, height: g.height - 90 }),
    ],
    [
      'bottom-right corner',
      (g) => ({ x: g.x + g.width - 2, y: g.y + g.height - 2 }),
      { x: -60, y: 40 },
      (g) => ({ width: g.width - 60, height: g.height + 40 }),
    ],
    [
      'top-left corner',
      (g) => ({ x: g.x + 2, y: g.y + 2 }),
      { x: 80, y: 50 },
      (g) => ({ width: g.width - 80, height: g.height - 50 }),
    ],
    [
      'left edge below the minimum',
      (g) => ({ x: g.x + 2, y: g.y + g.height / 2 }),
      { x: 1200, y: 0 },
      (g) => ({ width: MIN.width, height: g.height }),
    ],
    [
      'top edge below the minimum',
      (g) => ({ x: g.x + g.width / 2, y: g.y + 2 }),
      { x: 0, y: 900 },
      () => ({ width: MIN.width, height: MIN.height }),
    ],
  ];
  for (const [name, at, by, expect] of cases) {
    const before = geometry(win);
    const from = at(before);
    await drag(from, { x: from.x + by.x, y: from.y + by.y });
    const after = geometry(win);
    const want = expect(before);
    // The pointer lands within a pixel or two of where it was asked to go.
    if (Math.abs(after.width - want.width) > 3 || Math.abs(after.height - want.height) > 3)
      throw new Error(
        `${name}: ${before.width}×${before.height} became ${after.width}×${after.height}, expected ${want.width}×${want.height}`,
      );
    console.log(`${name}: ${before.width}×${before.height} → ${after.width}×${after.height}`);
  }
  await t.shot(d, '1-minimum-size.png');

  // A double click on an empty part of the title bar maximizes, a second one restores.
  const spacer = async () => {
    const g = geometry(win);
    const r = await d.run(`
      const bar = document.querySelector('[data-testid="titlebar"]').getBoundingClientRect();
      const y = bar.top + bar.height / 2;
      // The first point from the left, past the band, that is not a control.
      for (let x = bar.left + 12; x < bar.right - 12; x += 4) {
        const e = document.elementFromPoint(x, y);
        if (e && e.closest('[data-testid="titlebar"]') && !e.closest('button, input, textarea, select, a, [data-no-drag]')) return { x, y };
      }
      return null;`);
    if (!r) throw new Error('no empty part in the title bar');
    return { x: Math.round(g.x + r.x), y: Math.round(g.y + r.y) };
  };
  // A press and move on an empty part still moves the window.
  {
    const before = geometry(win);
    const p = await spacer();
    await drag(p, { x: p.x + 60, y: p.y + 40 });
    const after = geometry(win);
    if (Math.abs(after.x - before.x - 60) > 3 || Math.abs(after.y - before.y - 40) > 3 || after.width !== before.width)
      throw new Error(`a title-bar drag moved the window from ${before.x},${before.y} to ${after.x},${after.y}`);
  }
  const doubleClick = async (want) => {
    const p = await spacer();
    x('xdotool', 'mousemove', String(p.x), String(p.y));
    await sleep(200);
    x('xdotool', 'click', '--repeat', '2', '--delay', '80', '1');
    await until(want ? 'maximized' : 'restored', () => maximized(win) === want, 5000);
    await sleep(300);
    const g = geometry(win);
    console.log(`double click: ${want ? 'maximized' : 'restored'} (${g.width}×${g.height})`);
    return g;
  };
  const full = await doubleClick(true);
  // While maximized the band is off: a press on the edge leaves the size alone.
  await drag(
    { x: full.x + full.width - 2, y: full.y + full.height / 2 },
    { x: full.x + full.width - 200, y: full.y + full.height / 2 },
  );
  const still = geometry(win);
  if (!maximized(win) || still.width !== full.width)
    throw new Error(`an edge press resized the maximized window to ${still.width}×${still.height}`);
  const restored = await doubleClick(false);
  if (restored.width !== MIN.width) throw new Error(`restored to ${restored.width} wide, expected ${MIN.width}`);

  if (t.consoleErrors().length) throw new Error(`console errors:\n${t.consoleErrors().join('\n')}`);
});
