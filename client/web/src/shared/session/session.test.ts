import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { VelqIpc } from '../bridge';
import { HttpError } from '../http';
import { resetClientVersion } from '../http/version';
import { changePassword, NOT_LOGGED_IN, putProfile } from './account';
import { DEPOSIT_EVENT, depositGate } from './depositGate';
import { errorText, withCaptchaCode } from './errorText';
import { formRequest } from './formRequest';
import { AUTH_EXPIRED_EVENT, installSessionGuard } from './guard';
import { IDENTITY_CANCELLED, IDENTITY_EVENT, identityGate, type VerificationHooks } from './identityGate';
import { apiOrigin, resetOriginOverride, resolveOriginOverride, validateOrigin, wsUrl } from './origin';
import { restoreStoredSession } from './restore';
import { isRenewalRunning, MIN_DELAY_MS, RETRY_DELAY_MS, startRenewalLoop, stopRenewalLoop } from './renew';
import {
  clearSession,
  getToken,
  loadSession,
  onTokenChange,
  saveSession,
  saveToken,
  TOKEN_KEY,
  USER_KEY,
} from './storage';

const ORIGIN = 'https://api.velq.invalid';
const ALLOW = [ORIGIN, 'https://backup.velq.invalid'];

function reply(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  resetOriginOverride();
  resetClientVersion();
});

afterEach(() => {
  stopRenewalLoop();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__VELQ_IPC__;
});

describe('validateOrigin', () => {
  it.each([
    ['the default origin with a path is the default origin', `${ORIGIN}/api/v1/`, ORIGIN],
    ['another listed origin', ' https://backup.velq.invalid ', 'https://backup.velq.invalid'],
    ['http', 'http://api.velq.invalid', null],
    ['a query', `${ORIGIN}/?x=1`, null],
    ['an empty query', `${ORIGIN}/?`, null],
    ['a user name', 'https://me@api.velq.invalid', null],
    ['a password', 'https://me:pw@api.velq.invalid', null],
    ['a fragment', `${ORIGIN}/#top`, null],
    ['another host', 'https://evil.example', null],
    ['another port', 'https://api.velq.invalid:8443', null],
    ['unparsable text', 'not a url', null],
  ])('%s', (_n, candidate, expected) => {
    expect(validateOrigin(candidate, ALLOW)).toBe(expected);
  });
});

describe('origin override', () => {
  function bridgeAnswering(value: unknown) {
    const invoke = vi.fn(async () => value);
    window.__VELQ_IPC__ = { invoke } as unknown as VelqIpc;
    return invoke;
  }

  it('looks the override up once, and refuses one that fails validation', async () => {
    const invoke = bridgeAnswering('http://127.0.0.1:9000');
    await Promise.all([resolveOriginOverride(), resolveOriginOverride()]);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(apiOrigin()).toBe(ORIGIN);
  });

  it('uses the default until the lookup ends', async () => {
    let answer!: (v: string) => void;
    window.__VELQ_IPC__ = { invoke: () => new Promise((r) => (answer = r)) } as unknown as VelqIpc;
    const lookup = resolveOriginOverride();
    expect(apiOrigin()).toBe(ORIGIN);
    answer('https://backup.velq.invalid/some/path');
    await lookup;
    expect(apiOrigin()).toBe('https://backup.velq.invalid');
  });

  it('builds socket addresses from the origin', () => {
    expect(wsUrl('/ws/chat')).toBe('wss://api.velq.invalid/ws/chat');
  });
});

describe('session storage', () => {
  it('moves a session found only in session storage to local storage, with user defaults', () => {
    sessionStorage.setItem(TOKEN_KEY, 'tok');
    sessionStorage.setItem(USER_KEY, JSON.stringify({ id: 7, phone: '13800000001' }));
    const s = loadSession();
    expect(s).toMatchObject({
      token: 'tok',
      user: {
        id: 7,
        stone_balance: 0,
        identity_verified: false,
        real_name_masked: '',
        id_card_masked: '',
        identity_verified_at: null,
      },
    });
    expect([
      localStorage.getItem(TOKEN_KEY),
      sessionStorage.getItem(TOKEN_KEY),
      sessionStorage.getItem(USER_KEY),
    ]).toEqual(['tok', null, null]);
  });

  it('finds nothing when the stored user cannot be read', () => {
    localStorage.setItem(TOKEN_KEY, 'tok');
    localStorage.setItem(USER_KEY, '{broken');
    expect(loadSession()).toBeNull();
  });

  it('acts as empty when storage is blocked', () => {
    const blocked = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('blocked', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('blocked', 'SecurityError');
    });
    expect(() => saveSession('tok', { id: 1 })).not.toThrow();
    expect(loadSession()).toBeNull();
    expect(getToken()).toBeNull();
    blocked.mockRestore();
  });

  it('tells the token listeners about each change of the token and nothing else', () => {
    const heard: Array<string | null> = [];
    const off = onTokenChange((t) => heard.push(t));
    saveSession('a', { id: 1 });
    saveSession('a', { id: 1, nickname: 'merged' }); // same token: no change
    saveToken('b');
    clearSession();
    clearSession();
    sessionStorage.setItem(TOKEN_KEY, 'old');
    sessionStorage.setItem(USER_KEY, '{"id":2}');
    loadSession(); // moving the session to local storage keeps its token
    off();
    saveToken('c');
    expect(heard).toEqual(['a', 'b', null]);
  });

  it('fails calls that need a session with 未登录 before any request', async () => {
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    await expect(putProfile({ nickname: 'x' })).rejects.toThrow(NOT_LOGGED_IN);
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('session restore', () => {
  it('joins a restore of the same token in flight, asks again once it ended, and drops the session on a 401', async () => {
    saveSession('tok', { id: 7 } as never);
    const answers: ((r: Response) => void)[] = [];
    const fetchMock = vi.fn(() => new Promise<Response>((r) => answers.push(r)));
    vi.stubGlobal('fetch', fetchMock);
    const a = restoreStoredSession();
    const b = restoreStoredSession();
    expect(a).toBe(b);
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    answers[0]!(reply(200, { id: 7, nickname: '星河' }));
    expect((await a)?.user.nickname).toBe('星河');
    const c = restoreStoredSession();
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[1]!(reply(401, { detail: 'expired' }));
    expect(await c).toBeNull();
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });
});

describe('session guard', () => {
  function guardedWindow(status: number) {
    const win = new EventTarget() as unknown as Window & { fetch: typeof fetch };
    win.fetch = vi.fn(async () => reply(status, { detail: 'x' })) as unknown as typeof fetch;
    installSessionGuard(win);
    const expired = vi.fn();
    win.addEventListener(AUTH_EXPIRED_EVENT, expired);
    return { win, expired };
  }

  it('ends the session once when 401 replies race in', async () => {
    saveSession('tok', { id: 1 });
    const { win, expired } = guardedWindow(401);
    const replies = await Promise.all([1, 2, 3].map(() => win.fetch(`${ORIGIN}/api/v1/user/me`)));
    expect(replies.map((r) => r.status)).toEqual([401, 401, 401]);
    expect(expired).toHaveBeenCalledTimes(1);
    expect(getToken()).toBeNull();
  });

  it('fires again for a new session after saveSession', async () => {
    saveSession('tok', { id: 1 });
    const { win, expired } = guardedWindow(401);
    await win.fetch(`${ORIGIN}/api/v1/user/me`);
    saveSession('tok2', { id: 1 });
    await win.fetch(`${ORIGIN}/api/v1/user/me`);
    expect(expired).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['the SMS check path', `${ORIGIN}/api/v1/sms/check`],
    ['the login path', `${ORIGIN}/api/v1/auth/login`],
    ['the password-reset path', `${ORIGIN}/api/v1/auth/reset-password`],
    ['another origin', 'https://other.example/api/v1/user/me'],
  ])('leaves the session alone for a 401 on %s', async (_n, url) => {
    saveSession('tok', { id: 1 });
    const { win, expired } = guardedWindow(401);
    await win.fetch(url);
    expect(expired).not.toHaveBeenCalled();
    expect(getToken()).toBe('tok');
  });

  it('wraps the fetch only once', () => {
    const { win } = guardedWindow(200);
    const first = win.fetch;
    installSessionGuard(win);
    expect(win.fetch).toBe(first);
  });
});

describe('renewal loop', () => {
  function renewReplies(...bodies: Array<[number, unknown]>) {
    const fetchMock = vi.fn();
    for (const [status, body] of bodies) fetchMock.mockResolvedValueOnce(reply(status, body));
    vi.stubGlobal('fetch', fetchMock);
    return fetchMock;
  }

  it.each([
    [10, MIN_DELAY_MS],
    [3600, 3600_000],
    ['soon', MIN_DELAY_MS],
  ])('renew_after_seconds %j schedules the next renewal after %i ms', async (after, delay) => {
    vi.useFakeTimers();
    saveSession('tok', { id: 1 });
    const fetchMock = renewReplies(
      [200, { access_token: 'tok2', renew_after_seconds: after }],
      [200, { access_token: 'tok3' }],
    );
    startRenewalLoop();
    await vi.advanceTimersByTimeAsync(0);
    expect(getToken()).toBe('tok2');
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect((fetchMock.mock.calls[1]![1].headers as Headers).get('Authorization')).toBe('Bearer tok2');
  });

  it('retries 5 min after a failure and stops on a 401', async () => {
    vi.useFakeTimers();
    saveSession('tok', { id: 1 });
    const fetchMock = renewReplies([500, {}], [401, {}]);
    startRenewalLoop();
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS - 1);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(isRenewalRunning()).toBe(false);
  });

  it('renews on focus once the due time has passed, not before', async () => {
    vi.useFakeTimers();
    saveSession('tok', { id: 1 });
    const fetchMock = renewReplies(
      [200, { access_token: 't2', renew_after_seconds: 600 }],
      [200, { access_token: 't3', renew_after_seconds: 600 }],
    );
    startRenewalLoop();
    await vi.advanceTimersByTimeAsync(0);
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    vi.setSystemTime(Date.now() + 601_000); // e.g. the machine slept: the timer has not fired
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it('stops without a token', async () => {
    const fetchMock = renewReplies();
    clearSession();
    startRenewalLoop();
    await Promise.resolve();
    await Promise.resolve();
    expect(fetchMock).not.toHaveBeenCalled();
    expect(isRenewalRunning()).toBe(false);
  });
});

describe('identity gate', () => {
  const required = () => new HttpError('请先完成实名认证', 403, 'IDENTITY_VERIFICATION_REQUIRED');

  function onVerification(act: (hooks: VerificationHooks) => void) {
    const seen = vi.fn((e: Event) => act((e as CustomEvent<VerificationHooks>).detail));
    window.addEventListener(IDENTITY_EVENT, seen);
    return { seen, off: () => window.removeEventListener(IDENTITY_EVENT, seen) };
  }

  it('asks once for two refused calls and repeats each once after verification', async () => {
    let hooks: VerificationHooks | undefined;
    const { seen, off } = onVerification((h) => (hooks = h));
    const a = vi.fn().mockRejectedValueOnce(required()).mockResolvedValueOnce('a-done');
    const b = vi.fn().mockRejectedValueOnce(required()).mockResolvedValueOnce('b-done');
    const both = Promise.all([identityGate(a), identityGate(b)]);
    await vi.waitFor(() => expect(hooks).toBeDefined());
    hooks!.resolve();
    await expect(both).resolves.toEqual(['a-done', 'b-done']);
    expect(seen).toHaveBeenCalledTimes(1);
    expect([a.mock.calls.length, b.mock.calls.length]).toEqual([2, 2]);
    off();
  });

  it('fails the call with 已取消实名认证 when the dialog is cancelled, and asks again next time', async () => {
    const { seen, off } = onVerification((h) => h.reject(new Error(IDENTITY_CANCELLED)));
    const call = vi.fn().mockRejectedValue(required());
    await expect(identityGate(call)).rejects.toThrow(IDENTITY_CANCELLED);
    await expect(identityGate(call)).rejects.toThrow(IDENTITY_CANCELLED);
    expect(seen).toHaveBeenCalledTimes(2);
    expect(call).toHaveBeenCalledTimes(2);
    off();
  });

  it('passes any other failure on without asking', async () => {
    const { seen, off } = onVerification(() => {});
    await expect(identityGate(() => Promise.reject(new HttpError('x', 403, 'DEPOSIT_REQUIRED')))).rejects.toThrow('x');
    expect(seen).not.toHaveBeenCalled();
    off();
  });

  it('gates the account call that needs it', async () => {
    saveSession('tok', { id: 1 });
    vi.stubGlobal(
      'fetch',
      vi
        .fn()
        .mockResolvedValueOnce(reply(403, { detail: '请先完成实名认证', code: 'IDENTITY_VERIFICATION_REQUIRED' }))
        .mockResolvedValueOnce(reply(200, { message: '密码已修改' })),
    );
    const { off } = onVerification((h) => h.resolve());
    await expect(changePassword('abcd1234')).resolves.toEqual({ message: '密码已修改' });
    off();
  });
});

describe('deposit gate', () => {
  it.each([
    [
      'a refusal for want of a deposit raises the event and fails',
      new HttpError('请先缴纳保证金', 403, 'DEPOSIT_REQUIRED'),
      [{ service_type: 'play', message: '请先缴纳保证金' }],
    ],
    ['another 403 only fails', new HttpError('请先完成实名认证', 403, 'IDENTITY_VERIFICATION_REQUIRED'), []],
    ['the code on another status only fails', new HttpError('x', 400, 'DEPOSIT_REQUIRED'), []],
  ])('%s', async (_n, error, events) => {
    const seen: unknown[] = [];
    const on = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener(DEPOSIT_EVENT, on);
    await expect(depositGate(() => Promise.reject(error))).rejects.toBe(error);
    window.removeEventListener(DEPOSIT_EVENT, on);
    expect(seen).toEqual(events);
  });

  it('passes a result through', async () => {
    await expect(depositGate(async () => 5, 'ride')).resolves.toBe(5);
  });
});

describe('formRequest', () => {
  it('sends the form with the bearer and version headers only', async () => {
    saveSession('tok', { id: 1 });
    const fetchMock = vi.fn(async () => reply(200, { url: '/f/1' }));
    vi.stubGlobal('fetch', fetchMock);
    const form = new FormData();
    form.append('file', new Blob(['abc'], { type: 'audio/webm' }), 'a.webm');
    await expect(formRequest(`${ORIGIN}/api/v1/uploads`, form, '上传失败')).resolves.toEqual({ url: '/f/1' });
    const init = (fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect(init.method).toBe('POST');
    expect(init.body).toBe(form);
    expect([...(init.headers as Headers).keys()].sort()).toEqual(['authorization', 'x-client-version']);
    expect((init.headers as Headers).get('authorization')).toBe('Bearer tok');
  });

  it('fails with 未登录 before any request without a session', async () => {
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    await expect(formRequest(`${ORIGIN}/api/v1/uploads`, new FormData())).rejects.toThrow(NOT_LOGGED_IN);
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('errorText', () => {
  it.each([
    ['F015', new HttpError('x', 400, 'F015'), '人机验证未通过，请重试'],
    [
      'a high-risk code',
      new HttpError('x', 400, 'F017'),
      '人机验证未通过：当前网络环境被判定为高风险，请切换网络（如关闭代理/加速器）或稍后重试（阿里云判定码 F017）',
    ],
    ['another F code', new HttpError('验证失败', 400, 'F003'), '验证失败（阿里云判定码 F003）'],
    ['a non-captcha code', new HttpError('手机号或密码错误', 401, 'INVALID_CREDENTIALS'), '手机号或密码错误'],
    ['an error without message', new Error(''), '请求失败'],
    ['not an error', 'boom', '请求失败'],
  ])('%s', (_n, error, text) => {
    expect(errorText(error)).toBe(text);
  });

  it('appends the code suffix only when there is a code', () => {
    expect([withCaptchaCode('发送失败', 'F017'), withCaptchaCode('发送失败', null)]).toEqual([
      '发送失败（阿里云判定码 F017）',
      '发送失败',
    ]);
  });
});
