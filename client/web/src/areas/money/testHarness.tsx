// Test helpers of the money area: a fake API server with this area's routes only, sign-in as a
// seeded user, a page store and a shell stand-in, and small DOM helpers.
import { act, type ReactElement } from 'react';
import { afterAll, beforeAll, vi } from 'vitest';
import { createFakeApi } from '../../../test/fake-api/server.mjs';
import { checkAreaModule } from '../../../test/fake-api/areas.mjs';
import { ShellContext, type ShellApi } from '../../platform/shell';
import { saveSession, withUserDefaults } from '../../shared/session';
import { createAppStore, StoreProvider, type AppStore } from '../../shared/store';
import { render } from '../../test-util/render';
import * as moneyFixtures from './fixtures/api.mjs';

export interface FakeServer {
  url: string;
  close(): Promise<void>;
}

/**
 * Starts the server for the file's tests; `origin.url` must be the hoisted object the origin mock
 * reads. `allAreas` serves every area's routes, as the fake API does by default (the follow and
 * blacklist lists are the market area's); otherwise only this area's.
 */
export function withFakeServer(origin: { url: string }, { allAreas = false } = {}): { server: () => FakeServer } {
  let server: FakeServer;
  beforeAll(async () => {
    const areas = allAreas ? undefined : [checkAreaModule('money', moneyFixtures)];
    server = await createFakeApi({ port: 0, report: () => {}, areas });
    origin.url = server.url;
  });
  afterAll(() => server.close());
  return { server: () => server };
}

export async function control(base: string, path: string, body?: unknown): Promise<unknown> {
  const r = await fetch(
    base + path,
    body === undefined
      ? {}
      : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) },
  );
  return r.json();
}

export interface Logged {
  method: string;
  path: string;
  query: Record<string, string>;
  body: unknown;
}

export const requests = async (base: string, method: string, path: string) =>
  ((await control(base, '/__fixture/requests')) as Logged[]).filter((r) => r.method === method && r.path === path);

/** Signs in the seeded user and renders `el` in a store and a shell stand-in. */
export async function renderSignedIn(
  base: string,
  phone: string,
  el: ReactElement,
  shell: Partial<ShellApi> = {},
): Promise<AppStore> {
  const { token, user } = (await control(base, '/__fixture/token', { phone })) as {
    token: string;
    user: Record<string, unknown>;
  };
  const u = withUserDefaults(user);
  saveSession(token, u);
  const store = createAppStore({ restore: async () => null });
  store.getState().actions.auth.loginSuccess(token, u);
  const api = {
    openRecharge: vi.fn(() => store.getState().actions.ui.openRecharge()),
    ...shell,
  } as unknown as ShellApi;
  await render(
    <StoreProvider store={store}>
      <ShellContext.Provider value={api}>{el}</ShellContext.Provider>
    </StoreProvider>,
  );
  return store;
}

/** Lets the fake server answer and React update, until `until` holds (or about `limitMs` passed). */
export async function settle(until?: () => boolean, limitMs = 1000): Promise<void> {
  for (let i = 0; i < limitMs / 10; i++) {
    await act(async () => {
      await new Promise((res) => setTimeout(res, 10));
    });
    if (!until || until()) return;
  }
}

export function type(el: Element | null, value: string): void {
  if (!el) throw new Error('no field');
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

export const byTestId = (id: string, root: ParentNode = document) =>
  root.querySelector(`[data-testid="${id}"]`) as HTMLElement | null;
export const allByTestId = (id: string, root: ParentNode = document) => [
  ...root.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`),
];
export const textOf = (id: string) => byTestId(id)?.textContent?.replace(/\s+/g, ' ').trim() ?? '';

/** Waits until the fake server has logged `count` requests of `method path` (about 2 s at most). */
export async function requestCount(base: string, method: string, path: string, count: number): Promise<number> {
  let n = 0;
  for (let i = 0; i < 100; i++) {
    n = (await requests(base, method, path)).length;
    if (n >= count) return n;
    await settle(undefined, 20);
  }
  return n;
}
