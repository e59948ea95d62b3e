// An area built only from its folder and its page-table line (the sample area of test builds):
// its event reaches its service, which opens its page with typed parameters through the shell;
// the page loads as its own chunk and reads its fake API route; session end runs its cleanup.
import type { Route as BrowserRoute } from 'playwright-core';
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { routes, seed } from '../../src/areas/sample/fixtures/api.mjs';
import { closeBrowser, fixture, openPage, type Harness } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

const ready = (h: Harness) => h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
const dispatch = (h: Harness, name: string, detail?: unknown) =>
  h.page.evaluate(([n, d]) => window.dispatchEvent(new CustomEvent(n as string, { detail: d })), [
    name,
    detail,
  ] as const);

/** Answers the area's API paths with its route module (the module the fake API server loads). */
async function serveSampleRoutes(h: Harness): Promise<string[]> {
  const served: string[] = [];
  const state = seed('demo');
  await h.context.route(`${h.apiUrl}/api/v1/sample/**`, async (route: BrowserRoute) => {
    const req = route.request();
    const url = new URL(req.url());
    const cors = { 'Access-Control-Allow-Origin': req.headers()['origin'] ?? '*' };
    if (req.method() === 'OPTIONS') {
      const asked = req.headers()['access-control-request-headers'] ?? '';
      return route.fulfill({
        status: 204,
        headers: { ...cors, 'Access-Control-Allow-Headers': asked, 'Access-Control-Allow-Methods': 'GET' },
      });
    }
    const handler = routes['GET /api/v1/sample/notes/:id']!;
    const id = url.pathname.split('/').pop() ?? '';
    const r = handler({ params: { id }, state, error: (status, detail, code) => ({ status, body: { detail, code } }) });
    served.push(`${req.method()} ${url.pathname} ${req.headers()['authorization'] ? 'bearer' : 'none'}`);
    return route.fulfill({
      status: r.status ?? 200,
      contentType: 'application/json',
      headers: cors,
      body: JSON.stringify(r.body),
    });
  });
  return served;
}

describe('an area from its own folder', () => {
  it('event → service → typed route → lazily loaded page with its fake route; cleanup at logout', async () => {
    const h = await openPage('main', { session: '13800000001' });
    const served = await serveSampleRoutes(h);
    // The sample chunks the page has fetched so far, in order (the service's may come before any
    // listener here could be attached, so the page's own resource list is read).
    const chunks = () =>
      h.page.evaluate(() =>
        performance
          .getEntriesByType('resource')
          .map((e) => /\/assets\/(Sample(?:Page|Opener))-[^/]*\.js$/.exec(e.name)?.[1])
          .filter((n): n is string => !!n),
      );
    await ready(h);
    await h.page.locator('[data-service-ready="sampleOpener"]').waitFor({ state: 'attached' });
    expect(await chunks()).toEqual(['SampleOpener']);

    await dispatch(h, 'sample-open', { note: '你好' });
    const root = h.page.locator('[data-page-root="sample"]');
    await root.getByTestId('sample-note').filter({ hasText: '你好' }).waitFor();
    await root.getByTestId('sample-remote').filter({ hasText: '样例接口的便签' }).waitFor();
    expect(await chunks()).toEqual(['SampleOpener', 'SamplePage']);
    expect(served).toEqual(['GET /api/v1/sample/notes/1 bearer']);
    await h.shot('area-sample');

    // Leaving drops the parameters; a second opening carries its own.
    await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '首页' }).click();
    await h.page.locator('[data-page-root="overview"]').waitFor();
    await dispatch(h, 'sample-open', { note: '再见' });
    await root.getByTestId('sample-note').filter({ hasText: '再见' }).waitFor();

    await h.page.getByRole('button', { name: '星河' }).click();
    await h.page.getByRole('menuitem', { name: '退出登录' }).click();
    await h.page.getByRole('dialog', { name: '确定退出登录？' }).getByRole('button', { name: '退出登录' }).click();
    await expect.poll(async () => (await h.bridgeCalls('request_login')).length).toBe(1);
    expect(await h.page.evaluate(() => sessionStorage.getItem('velq_sample_cleanup'))).toBe('2');
    await h.close();
  });

  it('signed out, the service is not mounted, so its event opens nothing', async () => {
    const h = await openPage('main');
    await ready(h);
    await h.page.getByRole('navigation', { name: '主导航' }).waitFor();
    await dispatch(h, 'sample-open', { note: '你好' });
    await h.page.waitForTimeout(300);
    expect(await h.page.locator('[data-service-ready="sampleOpener"]').count()).toBe(0);
    expect(await h.page.getByTestId('main-root').getAttribute('data-page')).toBe('overview');
    await h.close();
  });
});
