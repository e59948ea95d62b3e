// The follow and block lists against the fake API: paging, opening a partner, the row actions.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearSession } from '../../shared/session';
import { button, cleanup, click } from '../../test-util/render';
import { allByTestId, control, renderSignedIn, requests, settle, withFakeServer } from './testHarness';
import { BlocklistPage, FollowingPage } from './SocialLists';

const origin = vi.hoisted(() => ({ url: '' }));
vi.mock('../../shared/session/origin', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../shared/session/origin')>();
  return { ...real, apiOrigin: () => origin.url, apiUrl: (path: string) => origin.url + path };
});
const { server } = withFakeServer(origin, { allAreas: true });
const base = () => server().url;
const PHONE = '13800000001';

beforeEach(async () => {
  await control(base(), '/__fixture/reset', { seed: 'demo' });
});
afterEach(async () => {
  await cleanup();
  clearSession();
});

/** Calls the API as the seeded user before the page shows. */
async function asUser(method: string, path: string, body: unknown) {
  const { token } = (await control(base(), '/__fixture/token', { phone: PHONE })) as { token: string };
  const r = await fetch(base() + path, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify(body),
  });
  expect(r.ok, `${path}: ${r.status} ${await r.text()}`).toBe(true);
}

const rows = () => allByTestId('social-row');

describe('follow lists', () => {
  it('pages the users I follow, opens only partners and unfollows one row', async () => {
    // User 2001 has a partner profile; 3001.. are plain accounts.
    await asUser('POST', '/api/v1/follow', { user_id: 2001 });
    for (let i = 1; i <= 20; i++) await asUser('POST', '/api/v1/follow', { user_id: 3000 + i });
    const opened = vi.fn();
    const toast = vi.fn();
    await renderSignedIn(base(), PHONE, <FollowingPage onBack={() => {}} onOpenProfile={opened} showToast={toast} />);
    await settle(() => rows().length === 20);
    expect(rows()).toHaveLength(20);
    await click(button(document, '加载更多'));
    await settle(() => rows().length === 21);
    expect(rows()).toHaveLength(21);
    expect(button(document, '加载更多')).toBeNull();

    const partner = document.querySelector('button[aria-label^="查看 "]');
    expect(document.querySelectorAll('button[aria-label^="查看 "]')).toHaveLength(1);
    expect(rows()[0]!.textContent).toContain('陪玩');
    expect(rows()[0]!.textContent).toContain('ID: 2001');
    await click(partner);
    expect(opened).toHaveBeenCalledWith(expect.objectContaining({ id: 2001, service_type: 'play' }));
    expect(rows()[1]!.textContent).toContain('用户#3001');

    await click(button(rows()[1]!, '取关'));
    await settle(() => rows().length === 20);
    expect(
      rows()
        .map((r) => r.textContent)
        .join(),
    ).not.toContain('用户#3001');
    expect(toast).toHaveBeenCalledWith('已取消关注', 'success');
    expect(await requests(base(), 'DELETE', '/api/v1/follow/3001')).toHaveLength(1);
  });

  it('unblocks the only blocked user and then shows the empty list', async () => {
    await asUser('POST', '/api/v1/blacklist/add', { blocked_user_id: 3005 });
    const toast = vi.fn();
    await renderSignedIn(base(), PHONE, <BlocklistPage onBack={() => {}} showToast={toast} />);
    await settle(() => rows().length === 1);
    expect(rows()[0]!.textContent).toContain('用户#3005');
    expect(document.querySelector('button[aria-label^="查看 "]')).toBeNull();
    await click(button(rows()[0]!, '解除拉黑'));
    await settle(() => document.body.textContent?.includes('黑名单为空') ?? false);
    expect(document.body.textContent).toContain('黑名单为空');
    expect(toast).toHaveBeenCalledWith('已解除拉黑', 'success');
  });

  it('shows a failed load as an error toast and the empty text', async () => {
    await control(base(), '/__fixture/fail', { path: '/api/v1/follow/my', status: 500, body: { detail: '服务繁忙' } });
    const toast = vi.fn();
    await renderSignedIn(base(), PHONE, <FollowingPage onBack={() => {}} onOpenProfile={() => {}} showToast={toast} />);
    await settle(() => toast.mock.calls.length > 0);
    expect(toast).toHaveBeenCalledWith('服务繁忙', 'error');
    expect(document.body.textContent).toContain('还没有关注任何人');
  });
});
