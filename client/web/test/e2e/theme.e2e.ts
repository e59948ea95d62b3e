// The theme in a real browser, offline: bundled fonts and icons render, the shared art loads, and
// console output of the main and login pages reaches the log collector.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

// A gallery of tokens, cards, icons, game art and empty states laid over the main page.
const GALLERY = `
  const games = [['英雄联盟','/bg/lol.jpg','/games/lol.png'],['无畏契约','/bg/valorant.png','/games/valorant.png'],['三角洲行动','/bg/deltaforce.jpeg','/games/deltaforce.png'],['永劫无间','/bg/yj.png','/games/naraka.png'],['绝地求生','/bg/pubg.png','/games/pubg.png'],['CS2','/bg/cs.jpg','/games/cs2.png']];
  const swatches = ['--bg-primary','--bg-card','--accent-primary','--accent-secondary','--success','--warning','--error','--info','--cyan','--pink','--shell-card','--accent-12'];
  const icons = ['fa-shield-halved','fa-bullseye','fa-gun','fa-dragon','fa-flag-checkered','fa-crosshairs','fa-gear','fa-microphone','fa-gem','fa-headset'];
  const el = document.createElement('div');
  el.className = 'ui2';
  el.id = 'theme-gallery';
  el.style.cssText = 'position:fixed;inset:0;z-index:10;overflow:auto;padding:24px;background:var(--shell-bg);display:flex;flex-direction:column;gap:16px';
  el.innerHTML = \`
    <div style="display:flex;align-items:center;gap:14px">
      <img src="/logo.png" width="48" height="48" alt="">
      <div><div id="inter-sample" style="font-size:26px;font-weight:700;letter-spacing:.2px">Tessarine 2.7.1 — Inter Bold</div>
      <div style="color:var(--text-secondary);font-size:14px;font-weight:500">Inter Medium · 深色主题与紫色强调 · 0123456789</div></div>
      <img src="/default-user-avatar.jpg" width="44" height="44" style="border-radius:50%;margin-left:auto" alt="">
      <img src="/default-avatar.jpg" width="44" height="44" style="border-radius:50%" alt="">
      <img src="/peiwan/stone-gem.png" width="28" height="28" alt=""><img src="/peiwan/coin.png" width="28" height="28" alt="">
    </div>
    <div style="display:flex;gap:8px">\${swatches.map((s) => '<div class="card" style="width:86px;height:54px;padding:6px;font-size:10px;color:var(--text-secondary);background:var(' + s + ')">' + s + '</div>').join('')}</div>
    <div id="icons" style="display:flex;gap:18px;font-size:26px;color:var(--accent-secondary)">\${icons.map((i) => '<i class="fas ' + i + '"></i>').join('')}</div>
    <div style="display:grid;grid-template-columns:repeat(6,1fr);gap:10px">\${games.map(([n, bg, ic]) => '<div class="card" style="overflow:hidden"><div style="height:84px;background:url(' + bg + ') center/cover"></div><div style="display:flex;align-items:center;gap:8px;padding:8px"><img src="' + ic + '" width="28" height="28" style="border-radius:8px"><span style="font-size:13px">' + n + '</span></div></div>').join('')}</div>
    <div style="display:flex;gap:12px;align-items:flex-end">
      \${['orders','recordings','review'].map((k) => '<div class="glass-card" style="padding:10px;text-align:center;font-size:12px;color:var(--text-muted)"><img src="/empty/' + k + '.png" style="height:96px"><div>' + k + '</div></div>').join('')}
      <img src="/login-hero.png" style="height:150px">
      <div style="width:240px;height:135px;border-radius:var(--radius-md);background:url(/login-bg.png) center/cover"></div>
      <button class="ui-btn ui-btn-primary">确定</button><button class="ui-btn ui-btn-ghost">取消</button><button class="ui-btn ui-btn-danger">删除</button>
    </div>\`;
  document.body.appendChild(el);
`;

describe('theme', () => {
  it('renders the bundled Inter and icon font and the shared art without leaving loopback', async () => {
    const h = await openPage('main', { session: '13800000001' });
    await h.page.getByTestId('main-root').waitFor();
    await h.page.evaluate(GALLERY);
    await h.page.evaluate(() => document.fonts.ready);
    await expect
      .poll(() =>
        h.page.evaluate(() => [
          document.fonts.check('700 26px Inter'),
          document.fonts.check('900 26px "Font Awesome 6 Free"'),
        ]),
      )
      .toEqual([true, true]);
    // every picture decoded
    const broken = await h.page.evaluate(async () => {
      const imgs = [...document.querySelectorAll<HTMLImageElement>('#theme-gallery img')];
      await Promise.all(imgs.map((i) => i.decode().catch(() => {})));
      return imgs.filter((i) => !i.complete || i.naturalWidth === 0).map((i) => i.getAttribute('src'));
    });
    expect(broken).toEqual([]);
    // an icon is a glyph of the icon face, not a missing-glyph box
    const icon = await h.page.evaluate(() => {
      const i = document.querySelector('#icons i')!;
      const s = getComputedStyle(i, '::before');
      return { family: getComputedStyle(i).fontFamily, weight: getComputedStyle(i).fontWeight, content: s.content };
    });
    expect(icon.family).toContain('Font Awesome 6 Free');
    expect(icon.weight).toBe('900');
    expect(icon.content).not.toBe('none');
    const tokens = await h.page.evaluate(() => {
      const cs = getComputedStyle(document.documentElement);
      return ['--bg-primary', '--accent-12', '--shell-grad'].map((n) => cs.getPropertyValue(n).trim());
    });
    expect(tokens).toEqual(['#0f0f12', '#8b5cf61f', 'linear-gradient(90deg, #7c4dff, #a855f7)']);
    // The faces load beside the first render, so the page's own resource list says which it fetched.
    const fonts = await h.page.evaluate(() =>
      performance
        .getEntriesByType('resource')
        .map((e) => new URL(e.name).pathname)
        .filter((p) => p.endsWith('.woff2')),
    );
    expect(fonts.some((f) => f.includes('fa-solid-900'))).toBe(true);
    expect(fonts.some((f) => f.includes('inter-latin-700'))).toBe(true);
    await h.shot('theme-main');
    await h.close();
  });

  it('the login page carries its own tokens and Inter, without the icon stylesheet', async () => {
    const h = await openPage('login');
    await h.page.getByTestId('version').filter({ hasText: '当前版本 v2.7.1' }).waitFor();
    const looks = await h.page.evaluate(() => {
      const root = document.getElementById('login-root')!;
      return {
        line: getComputedStyle(root).getPropertyValue('--lg-line').trim(),
        body: getComputedStyle(document.body).backgroundColor,
        icons: [...document.styleSheets].some((s) => [...s.cssRules].some((r) => r.cssText.includes('Font Awesome'))),
      };
    });
    expect(looks).toEqual({ line: '#8b5cf657', body: 'rgba(0, 0, 0, 0)', icons: false });
    await h.shot('theme-login');
    await h.close();
  });
});

describe('console forwarding', () => {
  it.each(['main', 'login'] as const)(
    'a console.warn on the %s page reaches log_to_collector with level "warn"',
    async (label) => {
      const h = await openPage(label);
      await h.page.locator(label === 'main' ? '[data-testid="main-root"]' : '#login-root').waitFor();
      await h.page.evaluate(() => console.warn('[e2e] 低电量', { level: 3 }));
      await expect
        .poll(async () => (await h.bridgeCalls('log_to_collector')).map((c) => c.args))
        .toContainEqual({ level: 'warn', message: '[e2e] 低电量 {"level":3}' });
      await h.close();
    },
  );

  it('the voice page does not forward its console', async () => {
    const h = await openPage('voice');
    // The call page has started once it asked for its parameters.
    await expect.poll(async () => (await h.bridgeCalls('get_voice_params')).length).toBe(1);
    await h.page.evaluate(() => console.warn('[e2e] voice'));
    await h.page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    expect(await h.bridgeCalls('log_to_collector')).toEqual([]);
    await h.close();
  });
});
