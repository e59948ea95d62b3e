// The sect client against the fake API server with this area's routes.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeApi } from '../../../test/fake-api/server.mjs';
import { checkAreaModule } from '../../../test/fake-api/areas.mjs';
import * as sectFixtures from './fixtures/api.mjs';
import { HttpError } from '../../shared/http';
import { saveSession, withUserDefaults } from '../../shared/session';
import * as api from './api';

const origin = vi.hoisted(() => ({ url: '' }));
vi.mock('../../shared/session/origin', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../shared/session/origin')>();
  return { ...real, apiOrigin: () => origin.url, apiUrl: (path: string) => origin.url + path };
});

let server: { url: string; close(): Promise<void> };
beforeAll(async () => {
  server = await createFakeApi({ port: 0, report: () => {}, areas: [checkAreaModule('sect', sectFixtures)] });
  origin.url = server.url;
});
afterAll(() => server.close());

const control = async (path: string, body?: unknown) => {
  const r = await fetch(
    server.url + path,
    body === undefined
      ? {}
      : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) },
  );
  return r.json();
};
type Logged = { method: string; path: string; query?: Record<string, string>; body: unknown };
const requests = async () =>
  ((await control('/__fixture/requests')) as Logged[]).filter((r) => r.path.startsWith('/api/v1/sect'));

beforeEach(async () => {
  await control('/__fixture/reset', { seed: 'test' });
  const { token, user } = (await control('/__fixture/token', { phone: '13800000001' })) as {
    token: string;
    user: Record<string, unknown>;
  };
  saveSession(token, withUserDefaults(user));
  await fetch(server.url + '/__fixture/requests', { method: 'DELETE' });
});

describe('sect client', () => {
  it('sends grade 0 as "0", drops empty filters and matches the literal paths before ids', async () => {
    await api.listSects({ page: 1, page_size: 12, sort_by: 'level', tab: 'all', level: 0, keyword: '', category: '' });
    const status = await api.myStatus();
    const tax = await api.taxonomies();
    const ranking = await api.sectRanking('volume', 50);
    const [list] = await requests();
    expect(list?.query).toEqual({ page: '1', page_size: '12', sort_by: 'level', tab: 'all', level: '0' });
    expect(status.sect?.id).toBe(1);
    expect(status.pending_applications).toHaveLength(2);
    expect(tax.categories?.map((c) => c.key)).toEqual(['pc', 'mobile', 'voice']);
    expect(ranking.items[0]).toMatchObject({ rank: 1, id: 1 });
    expect(ranking.my_rank).toEqual({ sect_id: 1, rank: 1 });
  });

  it('sends the detail filters only when set, with online_only as 1', async () => {
    await api.sectDetail(1, { game: '', role: 'all', online_only: false });
    await api.sectDetail(1, { page: 2, page_size: 50, game: 'CS2', role: 'member', online_only: true });
    const [plain, filtered] = await requests();
    expect(plain?.query).toEqual({ page: '1', page_size: '20' });
    expect(filtered?.query).toEqual({ page: '2', page_size: '50', game: 'CS2', role: 'member', online_only: '1' });
  });

  it.each<[string, () => Promise<unknown>]>([
    ['detail', () => api.sectDetail(0)],
    ['apply', () => api.applyToSect(-1)],
    ['review of a bad partner', () => api.reviewApplication(1, 1.5, true)],
    ['kick', () => api.kickMember(Number.NaN, 3)],
    ['pin of a bad announcement', () => api.pinAnnouncement(1, 0, true)],
    ['member ranking', () => api.memberRanking(2 ** 60, 'orders')],
  ])('makes no call with a bad id: %s', async (_name, call) => {
    await expect(call()).rejects.toThrow(api.BAD_ID);
    expect(await requests()).toEqual([]);
  });

  it('reads server errors first and the lead-in otherwise', async () => {
    const missing = await api.sectDetail(999).catch((e: unknown) => e);
    expect(missing).toBeInstanceOf(HttpError);
    expect((missing as HttpError).status).toBe(404);
    expect((missing as HttpError).message).toBe('宗门不存在或已注销');
    await expect(api.createSect({ name: '青云宗' })).rejects.toThrow('宗门名称已被占用');
  });

  it('reviews, leaves and unfollows with empty replies', async () => {
    await api.reviewApplication(1, 6, true);
    const detail = await api.sectDetail(1);
    expect(detail.members?.items?.map((m) => m.partner_id)).toContain(6);
    await api.unfollowSect(2);
    const following = await api.listSects({ tab: 'following' });
    expect(following.items.map((s) => s.id)).toEqual([3]);
    const log = await requests();
    expect(log.find((r) => r.path === '/api/v1/sect/1/review')?.body).toEqual({ partner_id: 6, approve: true });
  });
});
