import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { IDENTITY_EVENT, type VerificationHooks } from '../../shared/session';
import { apiOrigin } from '../../shared/session';
import { chatHistory, createOrder, listProfiles, myProfile, payOrder, profileOfUser, quoteOrder } from './api';
import { makeRequestId, openExternal, safeExternalUrl } from './links';
import { installFakeBridge, callsOf } from '../../test-util/fakeBridge';

interface Call {
  url: string;
  method: string;
  auth: string | null;
  body: unknown;
}

function stubFetch(replies: Array<[number, unknown]>): Call[] {
  const calls: Call[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const headers = new Headers(init.headers);
      calls.push({
        url: String(url),
        method: init.method ?? 'GET',
        auth: headers.get('Authorization'),
        body: init.body ? JSON.parse(String(init.body)) : undefined,
      });
      const [status, body] = replies.shift() ?? [500, { detail: 'unexpected' }];
      return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
    }),
  );
  return calls;
}

beforeEach(() => {
  localStorage.setItem('auth_token', 'tok');
});
afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('the partner and order client', () => {
  it('a public list leaves empty values out and sends no token', async () => {
    const calls = stubFetch([[200, { items: [], total: 0 }]]);
    await listProfiles({ page: 1, page_size: 20, game: '英雄联盟', keyword: '', gender: undefined });
    expect(calls).toEqual([
      {
        url: `${apiOrigin()}/api/v1/partner/profiles?page=1&page_size=20&game=${encodeURIComponent('英雄联盟')}`,
        method: 'GET',
        auth: null,
        body: undefined,
      },
    ]);
  });

  it('create is repeated once after the identity gate resolves', async () => {
    const calls = stubFetch([
      [403, { detail: '请先实名认证', code: 'IDENTITY_VERIFICATION_REQUIRED' }],
      [200, { order: { id: 77 }, balance_after: 900 }],
    ]);
    const gate = vi.fn((e: Event) => (e as CustomEvent<VerificationHooks>).detail.resolve());
    window.addEventListener(IDENTITY_EVENT, gate);
    try {
      const r = await createOrder({ partner_id: 3, price_type: 'duration', quantity: 2 });
      expect(r).toEqual({ order: { id: 77 }, balance_after: 900 });
    } finally {
      window.removeEventListener(IDENTITY_EVENT, gate);
    }
    expect(gate).toHaveBeenCalledTimes(1);
    expect(calls.map((c) => [c.method, c.url.replace(apiOrigin(), ''), c.auth])).toEqual([
      ['POST', '/api/v1/order/create', 'Bearer tok'],
      ['POST', '/api/v1/order/create', 'Bearer tok'],
    ]);
  });

  it('a quote is not gated: its 403 fails at once with the detail', async () => {
    stubFetch([[403, { detail: '请先实名认证', code: 'IDENTITY_VERIFICATION_REQUIRED' }]]);
    const gate = vi.fn();
    window.addEventListener(IDENTITY_EVENT, gate);
    await expect(
      quoteOrder({ partner_id: 3, partner_type: 'play', price_type: 'match', quantity: 1 }),
    ).rejects.toMatchObject({ status: 403, message: '请先实名认证' });
    window.removeEventListener(IDENTITY_EVENT, gate);
    expect(gate).not.toHaveBeenCalled();
  });

  it.each([
    [404, { detail: 'not found' }, null],
    [200, { id: 5, nickname: '阿北' }, { id: 5, nickname: '阿北' }],
  ])('my profile with %d', async (status, body, result) => {
    stubFetch([[status, body]]);
    await expect(myProfile()).resolves.toEqual(result);
  });

  it('my profile: another failure carries the lead-in and status', async () => {
    stubFetch([[500, {}]]);
    await expect(myProfile()).rejects.toMatchObject({ message: '加载失败 (500)', status: 500 });
  });

  it('chat history asks after_id only above 0', async () => {
    const calls = stubFetch([
      [200, { items: [{ id: 1 }] }],
      [200, { items: [] }],
    ]);
    expect(await chatHistory(9, 0)).toEqual([{ id: 1 }]);
    await chatHistory(9, 12);
    expect(calls.map((c) => c.url.replace(apiOrigin(), ''))).toEqual([
      '/api/v1/order/9/messages',
      '/api/v1/order/9/messages?after_id=12',
    ]);
  });

  it('pay: a reply with order keeps its balance; a bare order becomes the order', async () => {
    stubFetch([
      [200, { order: { id: 4, status: 'pending' }, balance_after: 10 }],
      [200, { id: 4, status: 'pending' }],
    ]);
    expect(await payOrder(4)).toEqual({ order: { id: 4, status: 'pending' }, balance_after: 10 });
    expect(await payOrder(4)).toEqual({ order: { id: 4, status: 'pending' } });
  });

  it('profile of a user: the first item of page 1 of size 1, else null', async () => {
    const calls = stubFetch([
      [200, { items: [{ id: 8, user_id: 21 }], total: 1 }],
      [200, { items: [], total: 0 }],
    ]);
    expect(await profileOfUser(21)).toEqual({ id: 8, user_id: 21 });
    expect(await profileOfUser(22)).toBeNull();
    expect(calls[0]!.url).toContain('?user_id=21&page=1&page_size=1');
  });
});

describe('request ids and outside links', () => {
  it('uses randomUUID, else getRandomValues in the time-dash-base36 shape, never Math.random', () => {
    expect(makeRequestId({ randomUUID: () => 'uuid-1', getRandomValues: (a: Uint8Array) => a } as never)).toBe(
      'uuid-1',
    );
    const spy = vi.spyOn(Math, 'random');
    const id = makeRequestId({
      getRandomValues: <T extends ArrayBufferView | null>(a: T) => (new Uint8Array(a!.buffer).fill(35), a),
    } as never);
    expect(id).toMatch(/^\d{13}-(0z){8}$/);
    expect(spy).not.toHaveBeenCalled();
    expect(makeRequestId()).not.toBe(makeRequestId());
  });

  it.each([
    ['https://oopz.cn/room/1', 'https://oopz.cn/room/1'],
    ['  https://kook.top/x?y=1 ', 'https://kook.top/x?y=1'],
    ['http://oopz.cn/room/1', null],
    ['https://user:pw@evil.example/', null],
    ['https://user@evil.example/', null],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['oopz.cn/room', null],
  ])('%j → %j', (url, safe) => {
    expect(safeExternalUrl(url)).toBe(safe);
  });

  it('openExternal hands only safe links to open_url', async () => {
    const fake = installFakeBridge('main', { open_url: null });
    expect(openExternal('http://a.example/')).toBe(false);
    expect(openExternal('https://a.example/x')).toBe(true);
    await Promise.resolve();
    expect(callsOf(fake, 'open_url').map((c) => c.args)).toEqual([{ url: 'https://a.example/x' }]);
  });
});
