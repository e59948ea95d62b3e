import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HttpError } from '../../shared/http';
import { identityGate, withUserDefaults } from '../../shared/session';
import { createAppStore, StoreProvider, type AppStore } from '../../shared/store';
import { IDENTITY_DISMISSED_KEY } from './RealNameDialog';
import { RealNameHost } from './RealNameHost';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const refused = () => new HttpError('请先完成实名认证', 403, 'IDENTITY_VERIFICATION_REQUIRED');

/** A gated call refused the first time, then answered; counts its runs. */
function gatedCall(answer: string) {
  const call = { runs: 0, run: async () => (++call.runs === 1 ? Promise.reject(refused()) : answer) };
  return call;
}

function type(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  setter.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

const flush = () =>
  act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
const dialogs = () => document.querySelectorAll('[role="dialog"]');
const input = (label: string) => document.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;
const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === text)!;

let root: Root;
let host: HTMLDivElement;
let store: AppStore;
let fetchMock: ReturnType<typeof vi.fn>;

function mount(user: Record<string, unknown>) {
  store = createAppStore({ restore: async () => null });
  store.getState().actions.auth.loginSuccess('tok', withUserDefaults(user));
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() =>
    root.render(
      <StoreProvider store={store}>
        <RealNameHost ready />
      </StoreProvider>,
    ),
  );
}

beforeEach(() => {
  localStorage.setItem('auth_token', 'tok');
  localStorage.setItem('auth_user', JSON.stringify({ id: 7 }));
  fetchMock = vi.fn(
    async () =>
      new Response(
        JSON.stringify({
          identity_verified: true,
          real_name_masked: '张*',
          id_card_masked: '1101**********1234',
          identity_verified_at: '2026-12-21T00:00:00Z',
        }),
        {
          status: 200,
          headers: { 'Content-Type': 'application/json' },
        },
      ),
  );
  window.fetch = fetchMock as unknown as typeof fetch;
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  localStorage.clear();
  sessionStorage.clear();
});

describe('real-name dialog and the identity gate', () => {
  it('two refused calls share one dialog and each runs once more after verification', async () => {
    mount({ id: 7, identity_verified: true });
    const a = gatedCall('a');
    const b = gatedCall('b');
    const results = Promise.all([identityGate(a.run), identityGate(b.run)]);
    await flush();
    expect(dialogs()).toHaveLength(1);
    expect(button('取消操作')).toBeTruthy();

    act(() => {
      type(input('姓名'), ' 张三 ');
      type(input('18位身份证号码'), '11010119900307123x');
    });
    expect(input('18位身份证号码').value).toBe('11010119900307123X');
    act(() => button('提交实名认证').click());
    await expect(results).resolves.toEqual(['a', 'b']);
    expect([a.runs, b.runs]).toEqual([2, 2]);

    const [, init] = fetchMock.mock.calls[0]!;
    expect(JSON.parse(String((init as RequestInit).body))).toEqual({
      real_name: '张三',
      id_card: '11010119900307123X',
    });
    await flush();
    expect(dialogs()).toHaveLength(0);
    expect(store.getState().auth.user).toMatchObject({ identity_verified: true, real_name_masked: '张*' });
    expect(JSON.parse(localStorage.getItem('auth_user')!)).toMatchObject({ id: 7, identity_verified: true });
    expect(store.getState().ui).toMatchObject({
      toastType: 'success',
      toastMessage: expect.stringContaining('实名认证成功'),
    });
  });

  it('cancelling fails the waiting call with "已取消实名认证" without repeating it', async () => {
    mount({ id: 7, identity_verified: true });
    const a = gatedCall('a');
    const result = identityGate(a.run);
    await flush();
    act(() => button('取消操作').click());
    await expect(result).rejects.toThrow('已取消实名认证');
    expect(a.runs).toBe(1);
  });

  it.each([
    ['', '110101199003071234', '请输入姓名'],
    ['张三', '11010119900307123', '请输入有效的 18 位身份证号码'],
    ['张三', '1101011990030712Y4', '请输入有效的 18 位身份证号码'],
  ])('refuses name %j / id %j before any request', async (name, id, text) => {
    mount({ id: 7, identity_verified: true });
    void identityGate(gatedCall('a').run).catch(() => {});
    await flush();
    act(() => {
      type(input('姓名'), name);
      type(input('18位身份证号码'), id);
      button('提交实名认证').click();
    });
    expect(document.querySelector('[role="alert"]')?.textContent).toBe(text);
    expect(fetchMock).not.toHaveBeenCalled();
    act(() => button('取消操作').click());
    await flush();
  });

  it('asks an unverified user after login once, and "later" remembers it for the session', async () => {
    mount({ id: 8, identity_verified: false });
    await flush();
    expect(dialogs()).toHaveLength(1);
    act(() => button('稍后认证（下单 / 提现前仍需完成）').click());
    expect(dialogs()).toHaveLength(0);
    expect(sessionStorage.getItem(IDENTITY_DISMISSED_KEY)).toBe('1');
  });

  it('a dismissed prompt stays closed, and a change of user rejects a waiting call', async () => {
    sessionStorage.setItem(IDENTITY_DISMISSED_KEY, '1');
    mount({ id: 8, identity_verified: false });
    await flush();
    expect(dialogs()).toHaveLength(0);
    const result = identityGate(gatedCall('a').run);
    await flush();
    expect(dialogs()).toHaveLength(1);
    act(() => store.getState().actions.auth.loginSuccess('tok2', withUserDefaults({ id: 9, identity_verified: true })));
    await expect(result).rejects.toThrow('已取消实名认证');
    await flush();
    expect(dialogs()).toHaveLength(0);
  });
});
