import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createQuickLifecycle } from './lifecycle';

interface Call {
  url: string;
  method: string;
  body: Record<string, unknown> | undefined;
}
type Reply = [number, unknown] | 'network' | (() => Promise<[number, unknown]>);

/** Replies by "METHOD path-suffix"; each key's replies are used in turn, the last one repeats. */
function stubFetch(table: Record<string, Reply[]>): Call[] {
  const calls: Call[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const method = init.method ?? 'GET';
      const u = new URL(String(url));
      calls.push({ url: u.pathname, method, body: init.body ? JSON.parse(String(init.body)) : undefined });
      const key = Object.keys(table).find((k) => `${method} ${u.pathname}`.endsWith(k));
      const list = key ? table[key]! : [];
      let reply: Reply = list.length > 1 ? list.shift()! : (list[0] ?? [404, { detail: 'no route' }]);
      if (reply === 'network') throw new TypeError('Failed to fetch');
      if (typeof reply === 'function') reply = await reply();
      const [status, body] = reply;
      return status === 204
        ? new Response(null, { status })
        : new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
    }),
  );
  return calls;
}

const REQUEST = {
  id: 5,
  game: '英雄联盟',
  quantity_hours: 2,
  required_companions: 2,
  mode: 'grab',
  status: 'open',
  expires_at: '2030-01-01T00:00:00Z',
};
const cand = (id: number) => ({ partner_profile_id: id, user_id: 100 + id, nickname: `P${id}`, price_stones: 10 * id });

beforeEach(() => localStorage.setItem('auth_token', 'tok'));
afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

async function published(table: Record<string, Reply[]>) {
  const calls = stubFetch({
    'POST /api/v1/quick-order/requests': [[200, REQUEST]],
    '/5/claims': [[200, { items: [cand(1), cand(2), cand(3)] }]],
    ...table,
  });
  const life = createQuickLifecycle();
  life.getState().chooseMode('grab');
  life.getState().setForm({ game: ' 英雄联盟 ', quantity_hours: 2, required_companions: 2 });
  expect(await life.getState().publish()).toBe(true);
  await vi.waitFor(() => expect(life.getState().candidates).toHaveLength(3));
  return { life, calls };
}

describe('the quick-order life cycle', () => {
  it('publishing needs a mode and a game, sends the trimmed game and loads the sign-ups', async () => {
    const calls = stubFetch({});
    const life = createQuickLifecycle();
    expect(await life.getState().publish()).toBe(false);
    expect(life.getState().error).toBe('请先选择下单方式');
    life.getState().chooseMode('match');
    life.getState().setForm({ game: '  ' });
    expect(await life.getState().publish()).toBe(false);
    expect(life.getState().error).toBe('请选择游戏');
    expect(calls).toHaveLength(0);

    const run = await published({});
    expect(run.calls[0]!.body).toMatchObject({
      game: '英雄联盟',
      mode: 'grab',
      quantity_hours: 2,
      required_companions: 2,
    });
    expect(run.calls[1]!.url).toBe('/api/v1/quick-order/requests/5/claims');
    expect(run.life.getState().stage).toBe('candidates');
  });

  it('with 2 required a third toggle is refused, and a refresh drops vanished ids', async () => {
    const { life } = await published({
      '/5/claims': [
        [200, { items: [cand(1), cand(2), cand(3)] }],
        [200, { items: [cand(2), cand(3)] }],
      ],
    });
    const s = life.getState;
    s().toggle(1);
    s().toggle(2);
    s().toggle(3);
    expect(s().selected).toEqual([1, 2]);
    s().toggle(1);
    s().toggle(3);
    expect(s().selected).toEqual([2, 3]);
    s().toggle(2);
    s().toggle(1);
    await s().refreshCandidates();
    expect(s().selected).toEqual([3]);
  });

  it('the payment id is kept after a network failure, new after a success and after a selection change', async () => {
    const { life, calls } = await published({
      'POST /api/v1/order/quick': [
        'network',
        'network',
        [200, { batch_id: 'B1', orders: [{ id: 1 }, { id: 2 }], total_amount: 60, stone_balance: 940 }],
        [200, { batch_id: 'B2', orders: [], total_amount: 40 }],
      ],
    });
    const s = life.getState;
    const payIds = () => calls.filter((c) => c.url === '/api/v1/order/quick').map((c) => c.body!.request_id);
    s().toggle(1);
    expect(await s().pay()).toBe(false);
    expect(s().error).toBe('请选择 2 位陪玩（当前已选 1 位）');
    s().toggle(2);
    expect(await s().pay()).toBe(false);
    expect(s().error).toMatch(/无法连接服务器/);
    expect(await s().pay()).toBe(false);
    s().toggle(2);
    s().toggle(3);
    expect(await s().pay()).toBe(true);
    expect(calls.at(-1)!.body).toMatchObject({
      partner_ids: [1, 3],
      quick_request_id: 5,
      game: '英雄联盟',
      quantity_hours: 2,
    });
    expect(s()).toMatchObject({ stage: 'paid', selected: [], payId: '' });
    expect(s().batch?.batch_id).toBe('B1');
    s().toggle(1);
    s().toggle(3);
    expect(await s().pay()).toBe(true);
    const [failed, retried, changed, after] = payIds();
    expect(retried).toBe(failed);
    expect(changed).not.toBe(failed);
    expect(after).not.toBe(changed);
  });

  it.each([
    ['30 keeps 24', { quantity_hours: 30 }, 24],
    ['0 keeps 1', { quantity_hours: 0 }, 1],
    ['NaN keeps the old value', { quantity_hours: Number.NaN }, 3],
    ['a text that is not a number keeps the old value', { quantity_hours: 'x' as unknown as number }, 3],
    ['2.6 rounds to 3', { quantity_hours: 2.6 }, 3],
  ])('hours: %s', (_label, fields, hours) => {
    const life = createQuickLifecycle();
    life.getState().setForm({ quantity_hours: 3 });
    life.getState().setForm(fields);
    expect(life.getState().form.quantity_hours).toBe(hours);
  });

  it('a reset while candidates load drops the late answer', async () => {
    let release: (r: [number, unknown]) => void = () => {};
    const slow = () => new Promise<[number, unknown]>((resolve) => (release = resolve));
    stubFetch({ 'POST /api/v1/quick-order/requests': [[200, REQUEST]], '/5/claims': [slow] });
    const life = createQuickLifecycle();
    life.getState().chooseMode('grab');
    life.getState().setForm({ game: '英雄联盟' });
    await life.getState().publish();
    await vi.waitFor(() => expect(life.getState().candidatesLoading).toBe(true));
    life.getState().reset();
    release([200, { items: [cand(1)] }]);
    await new Promise((r) => setTimeout(r, 10));
    expect(life.getState()).toMatchObject({ stage: 'idle', candidates: [], request: null, candidatesLoading: false });
  });

  it('resume: a 204 /mine gives nothing; an open request restores mode and clamped form', async () => {
    stubFetch({
      '/requests/mine': [
        [204, null],
        [200, { request: { ...REQUEST, mode: 'match', quantity_hours: 40, required_companions: 0 } }],
      ],
      '/5/candidates': [[200, { items: [cand(4)] }]],
    });
    const life = createQuickLifecycle();
    expect(await life.getState().resume()).toBeNull();
    expect(life.getState().stage).toBe('idle');
    expect((await life.getState().resume())?.id).toBe(5);
    expect(life.getState()).toMatchObject({
      stage: 'candidates',
      mode: 'match',
      form: { quantity_hours: 24, required_companions: 1 },
    });
    await vi.waitFor(() => expect(life.getState().candidates.map((c) => c.partner_profile_id)).toEqual([4]));
  });

  it('random pick takes the server pick, an empty pick is an error; close returns to the wizard', async () => {
    const { life, calls } = await published({
      '/5/random-pick': [
        [200, { partner_ids: [] }],
        [200, { partner_ids: [3, 'x', -1, 1] }],
      ],
      '/5/close': [[204, null]],
    });
    const s = life.getState;
    expect(await s().randomPick()).toBe(false);
    expect(s().error).toBe('暂时没有可抽取的抢单陪玩，请稍后刷新');
    expect(await s().randomPick()).toBe(true);
    expect(s().selected).toEqual([3, 1]);
    expect(await s().close()).toBe(true);
    expect(calls.at(-1)).toMatchObject({ method: 'POST', url: '/api/v1/quick-order/requests/5/close' });
    expect(s()).toMatchObject({ stage: 'wizard', request: null, selected: [], candidates: [] });
  });
});
