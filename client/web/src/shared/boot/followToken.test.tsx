import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../test-util/fakeBridge';
import {
  clearSession,
  saveSession,
  saveToken,
  startRenewalLoop,
  stopRenewalLoop,
  TOKEN_KEY,
  type User,
} from '../session';
import { mountPage } from './mountPage';
import { pageStore } from './pageStore';

installFakeBridge('main');

const USER = {
  id: 1001,
  identity_verified: true,
  real_name_masked: '',
  id_card_masked: '',
  identity_verified_at: null,
  stone_balance: 0,
} as User;

async function mountedStore() {
  document.body.innerHTML = '<div id="root"></div>';
  await mountPage('test-page', () => <p>page</p>, { originLookup: false });
  const store = pageStore()!;
  saveSession('tok1', USER);
  store.getState().actions.auth.loginSuccess('tok1', USER);
  return store;
}

afterEach(() => {
  stopRenewalLoop();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe("the page store's token follows the session", () => {
  it('takes the token the renewal loop saved', async () => {
    const store = await mountedStore();
    vi.stubGlobal(
      'fetch',
      vi.fn(
        async () => new Response(JSON.stringify({ access_token: 'tok2', renew_after_seconds: 3600 }), { status: 200 }),
      ),
    );
    startRenewalLoop();
    await vi.waitFor(() => expect(localStorage.getItem(TOKEN_KEY)).toBe('tok2'));
    expect(store.getState().auth.token).toBe('tok2');
  });

  it('takes a token written by another window, and none once the session is cleared', async () => {
    const store = await mountedStore();
    localStorage.setItem(TOKEN_KEY, 'from-login-window');
    window.dispatchEvent(new StorageEvent('storage', { key: TOKEN_KEY }));
    expect(store.getState().auth.token).toBe('from-login-window');
    clearSession();
    expect(store.getState().auth.token).toBeNull();
  });

  it('leaves a signed-out store alone', async () => {
    const store = await mountedStore();
    await store.getState().actions.auth.logout();
    saveToken('tok9');
    expect(store.getState().auth).toMatchObject({ token: null, isLoggedIn: false });
  });
});
