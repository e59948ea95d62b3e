// The shell's openings through its API, with the fake bridge and a mocked API: typed routes,
// profile lookups through the partner area's provider, channel invitations.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ALL_FEATURES_ON, createAppStore, StoreProvider, type AppStore, type FeatureFlags } from '../../shared/store';
import { withUserDefaults } from '../../shared/session';
import { installFakeBridge } from '../../test-util/fakeBridge';
import { cleanup, flush, render } from '../../test-util/render';
import { useShell, type ShellApi } from '../../platform/shell';
import { provide } from '../../platform/providers';
import type { ServiceRecord } from '../../platform/services';
import {
  CHANNEL_ENTERED,
  ENTER_CHANNEL_FIRST,
  INVITE_FAILED,
  INVITE_SENT,
  NO_PLAY_PROFILE,
  PROFILE_LOAD_FAILED,
  PROFILE_MISSING,
  Shell,
} from './Shell';

installFakeBridge('main', { detect_active_game: null });

let api: ShellApi;
function Probe() {
  api = useShell();
  return null;
}
const probe = [{ slot: 'gameMonitor', when: 'always', load: async () => ({ default: Probe }) }] as ServiceRecord[];

let store: AppStore;
let withdraw: Array<() => void> = [];

async function mount(flags: FeatureFlags, signedIn = true) {
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      const body = String(url).endsWith('/api/v1/features')
        ? flags
        : { access_token: 'tok', renew_after_seconds: 3600 };
      return new Response(JSON.stringify(body), { status: 200, headers: { 'Content-Type': 'application/json' } });
    }),
  );
  store = createAppStore({ restore: async () => null, clear: () => {} });
  if (signedIn) store.getState().actions.auth.loginSuccess('tok', withUserDefaults({ id: 1, nickname: '星河' }));
  await render(
    <StoreProvider store={store}>
      <Shell services={probe} />
    </StoreProvider>,
  );
  await flush(10);
}

const toast = () => ({ message: store.getState().ui.toastMessage, type: store.getState().ui.toastType });
const act = async (run: () => unknown) => {
  await run();
  await flush(5);
};

beforeEach(() => {
  withdraw = [];
});
afterEach(async () => {
  withdraw.forEach((w) => w());
  await cleanup();
  vi.unstubAllGlobals();
});

describe('routes', () => {
  it('carries the parameters with the page and drops them when another page shows', async () => {
    await mount({ ...ALL_FEATURES_ON });
    await act(() => api.navigate({ page: 'orderCenter', params: { orderId: 5 } }));
    expect(api.route).toEqual({ page: 'orderCenter', params: { orderId: 5 } });
    await act(() => api.openGrabHall());
    expect(api.route).toEqual({ page: 'orderCenter', params: { segment: 'hall' } });
    await act(() => api.navigate('overview'));
    await act(() => api.navigate('orderCenter'));
    expect(api.route).toEqual({ page: 'orderCenter' });
  });

  it('a sign-in page refuses while signed out; a flagged page refuses while its flag is off', async () => {
    await mount({ ...ALL_FEATURES_ON, sect: false }, false);
    await act(() => api.openWallet('coin', true));
    expect([api.page, toast()]).toEqual(['overview', { message: '请先登录', type: 'error' }]);
    await act(() => api.navigate('sect'));
    expect([api.page, toast()]).toEqual(['overview', { message: '功能升级中，请稍后再试', type: 'info' }]);
    await act(() => api.navigate({ page: 'partner', params: { search: '阿北' } }));
    expect(api.route).toEqual({ page: 'partner', params: { search: '阿北' } });
  });
});

describe('profile openings', () => {
  it.each([
    [
      'by id, found',
      () => api.openPartnerProfile(3),
      async (id: number) => ({ id }),
      { page: 'partner', params: { profile: { id: 3 } } },
      '',
    ],
    [
      'by id, failing',
      () => api.openPartnerProfile(3),
      async () => Promise.reject(new Error('500')),
      { page: 'overview' },
      PROFILE_LOAD_FAILED,
    ],
    ['by id, no partner area', () => api.openPartnerProfile(3), null, { page: 'overview' }, PROFILE_LOAD_FAILED],
    [
      'followed, not a partner',
      () => api.openFollowedProfile({ id: 4, service_type: 'ride' }),
      async (id: number) => ({ id }),
      { page: 'overview' },
      NO_PLAY_PROFILE,
    ],
    [
      'followed, no profile',
      () => api.openFollowedProfile({ id: 4, service_type: 'play' }),
      async () => null,
      { page: 'overview' },
      PROFILE_MISSING,
    ],
    [
      'followed, found',
      () => api.openFollowedProfile({ id: 4, service_type: 'play' }),
      async (id: number) => ({ id }),
      { page: 'partner', params: { profile: { id: 4 } } },
      '',
    ],
  ] as const)('%s', async (_name, open, find, route, text) => {
    await mount({ ...ALL_FEATURES_ON });
    if (find) withdraw.push(provide('partnerProfile', find));
    await act(open);
    expect(api.route).toEqual(route);
    expect(toast().message).toBe(text);
  });

  it('only the newest lookup counts', async () => {
    await mount({ ...ALL_FEATURES_ON });
    const pending = new Map<number, (p: { id: number }) => void>();
    withdraw.push(provide('partnerProfile', (id) => new Promise((resolve) => pending.set(id, resolve))));
    const first = api.openPartnerProfile(1);
    const second = api.openFollowedProfile({ id: 2, service_type: 'play' });
    pending.get(2)!({ id: 2 });
    pending.get(1)!({ id: 1 });
    await act(() => Promise.all([first, second]));
    expect(api.route).toEqual({ page: 'partner', params: { profile: { id: 2 } } });
  });
});

describe('channel invitations', () => {
  it('accepting enters the channel with flag "channel"; without it the invitation is dropped', async () => {
    await mount({ ...ALL_FEATURES_ON, channel: false });
    store.getState().actions.channel.setPendingInvite({ channel_id: 9 });
    await act(() => api.acceptChannelInvite({ channel_id: 9 }));
    expect([
      api.page,
      store.getState().channel.pendingInvite,
      store.getState().channel.currentChannelId,
      toast().message,
    ]).toEqual(['overview', null, null, '功能升级中，请稍后再试']);
    await cleanup();

    await mount({ ...ALL_FEATURES_ON });
    store.getState().actions.channel.setPendingInvite({ channel_id: 9 });
    await act(() => api.acceptChannelInvite({ channel_id: 9 }));
    expect([
      api.page,
      store.getState().channel.pendingInvite,
      store.getState().channel.currentChannelId,
      toast(),
    ]).toEqual(['channel', null, 9, { message: CHANNEL_ENTERED, type: 'success' }]);
  });

  it.each([
    ['flag off', { ...ALL_FEATURES_ON, channel: false }, null, async () => {}, 'overview', '功能升级中，请稍后再试'],
    ['not in a channel', { ...ALL_FEATURES_ON }, null, async () => {}, 'channel', ENTER_CHANNEL_FIRST],
    ['sent', { ...ALL_FEATURES_ON }, 9, async () => {}, 'overview', INVITE_SENT],
    [
      'refused with a reason',
      { ...ALL_FEATURES_ON },
      9,
      async () => Promise.reject(new Error('频道已满')),
      'overview',
      '频道已满',
    ],
    ['no channel area', { ...ALL_FEATURES_ON }, 9, null, 'overview', INVITE_FAILED],
  ] as const)('try-out invitation: %s', async (_name, flags, channelId, invite, page, text) => {
    await mount(flags);
    store.getState().actions.channel.setCurrentChannel(channelId);
    const calls: Array<[number, number]> = [];
    if (invite) withdraw.push(provide('channelInvite', (c, u) => (calls.push([c, u]), invite())));
    await act(() => api.invitePartnerToTry(12));
    expect([api.page, toast().message]).toEqual([page, text]);
    expect(calls).toEqual(text === INVITE_SENT || text === '频道已满' ? [[9, 12]] : []);
  });
});
