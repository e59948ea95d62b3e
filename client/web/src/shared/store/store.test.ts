import { describe, expect, it, vi } from 'vitest';
import type { Session, User } from '../session';
import { createAppStore, type KeyValueStorage, type StoreDeps } from './createAppStore';
import { ALL_FEATURES_OFF, featureEnabled, normalizeFlags } from './features';
import { loadSelectedGame } from './sections/game';
import { selectHasPendingWork, selectIncomingPlayOrders, selectOrdersSorted, selectTotalUnread } from './selectors';

function memoryStorage(init: Record<string, string> = {}): KeyValueStorage & { data: Record<string, string> } {
  const data = { ...init };
  return {
    data,
    getItem: (k) => (k in data ? data[k]! : null),
    setItem: (k, v) => void (data[k] = v),
    removeItem: (k) => void delete data[k],
  };
}

const user = (fields: Partial<User> = {}): User => ({
  id: 1,
  identity_verified: false,
  real_name_masked: '',
  id_card_masked: '',
  identity_verified_at: null,
  stone_balance: 0,
  ...fields,
});

function store(init: Record<string, string> = {}, deps: StoreDeps = {}) {
  const storage = memoryStorage(init);
  const s = createAppStore({ storage, restore: async () => null, clear: () => {}, ...deps });
  return { s, storage, a: s.getState().actions };
}

describe('persisted values', () => {
  it.each([
    [{ audio_volume: '1.7' }, 1],
    [{ audio_volume: 'abc' }, 0.8],
    [{ audio_volume: '' }, 0.8],
    [{ audio_volume: '0.35' }, 0.35],
    [{}, 0.8],
  ])('volume from %j is %d', (init, volume) => {
    expect(store(init).s.getState().audio.volume).toBe(volume);
  });

  it.each([
    [{ game_response_mode: 'text' }, 'voice'],
    [{ game_response_mode: 'llm_vision' }, 'llm_vision'],
    [{}, 'voice'],
  ])('response mode from %j is %s', (init, mode) => {
    expect(store(init).s.getState().game.responseMode).toBe(mode);
  });

  it('clamps and writes the volume, and writes the mode unchecked', () => {
    const { s, a, storage } = store();
    a.audio.setVolume(-0.2);
    a.game.setResponseMode('llm_text');
    expect([s.getState().audio.volume, storage.data['audio_volume'], storage.data['game_response_mode']]).toEqual([
      0,
      '0',
      'llm_text',
    ]);
  });

  it('falls back to defaults and loses writes when local storage is blocked', () => {
    localStorage.setItem('audio_volume', '0.3');
    const deny = () => {
      throw new DOMException('blocked', 'SecurityError');
    };
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(deny);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(deny);
    const s = createAppStore();
    expect([s.getState().audio.volume, s.getState().game.responseMode]).toEqual([0.8, 'voice']);
    expect(() => s.getState().actions.audio.setVolume(0.5)).not.toThrow();
    expect(s.getState().audio.volume).toBe(0.5);
  });
});

describe('stored game', () => {
  const storage = (v: string | null) => ({ getItem: () => v });
  it.each([
    ['valorant', 'valorant'],
    ['csgo', 'csgo'],
    ['naraka', 'lol'],
    [null, 'lol'],
    ['', 'lol'],
  ] as const)('%j selects %s', (stored, expected) => expect(loadSelectedGame(storage(stored))).toBe(expected));

  it('blocked storage selects the first game', () => {
    expect(
      loadSelectedGame({
        getItem: () => {
          throw new Error('blocked');
        },
      }),
    ).toBe('lol');
  });
});

describe('messages', () => {
  // A message both sections take.
  const msg = (id: number, more: { content?: string; audio_url?: string } = {}) => ({
    id,
    kind: 'text',
    content: '',
    ...more,
  });

  it.each(['voiceHall', 'channel'] as const)('upserts by id in order and keeps audio_url in %s', (section) => {
    const { s, a } = store();
    a[section].setMessages([msg(3), msg(7, { audio_url: 'a7.mp3' })]);
    a[section].upsertMessage(msg(5));
    expect(s.getState()[section].messages.map((m) => m.id)).toEqual([3, 5, 7]);
    a[section].upsertMessage(msg(7, { content: 'edited' }));
    expect(s.getState()[section].messages[2]).toEqual({ id: 7, kind: 'text', content: 'edited', audio_url: 'a7.mp3' });
    a[section].upsertMessage(msg(9));
    expect(s.getState()[section].messages.map((m) => m.id)).toEqual([3, 5, 7, 9]);
  });

  it('applies a speaking update only to a present message', () => {
    const { s, a } = store();
    a.channel.setMessages([{ id: 1 }]);
    const before = s.getState().channel.messages;
    a.channel.applyAISpeaking({ message_id: 2, audio_url: 'x' });
    expect(s.getState().channel.messages).toBe(before);
    a.channel.applyAISpeaking({ message_id: 1, audio_url: 'x' });
    expect(s.getState().channel.messages[0]!.audio_url).toBe('x');
  });
});

describe('section rules', () => {
  it('clears a trial request only for its id', () => {
    const { s, a } = store();
    a.workbench.setTrialRequest({ id: 4 });
    a.workbench.clearTrialRequest(5);
    expect(s.getState().workbench.trialRequest).toEqual({ id: 4 });
    a.workbench.clearTrialRequest(4);
    expect(s.getState().workbench.trialRequest).toBeNull();
  });

  it('keeps unread counts at zero or above', () => {
    const { s, a } = store();
    a.chat.bumpChatUnread(9);
    a.chat.bumpChatUnread(9);
    a.chat.setSystemUnread(1);
    a.chat.decrementSystemUnread();
    a.chat.decrementSystemUnread();
    expect(s.getState().chat).toMatchObject({ unreadByPeer: { '9': 2 }, systemUnread: 0 });
    a.chat.clearChatUnread(9);
    a.chat.setSystemUnread(-3);
    expect(s.getState().chat).toMatchObject({ unreadByPeer: {}, systemUnread: 0 });
  });

  it('shows a toast from text or from an object', () => {
    const { s, a } = store();
    a.ui.showToast({ message: '失败', type: 'error' });
    a.ui.showToast('你好');
    expect(s.getState().ui).toMatchObject({ toastMessage: '你好', toastType: 'info' });
    a.ui.showToast({ message: '好' });
    expect(s.getState().ui.toastType).toBe('info');
  });

  it('replaces the orders of one partner type only', () => {
    const { s, a } = store();
    a.workbench.upsertOrder({ id: 1, partner_type: 'play' });
    a.workbench.upsertOrder({ id: 2, partner_type: 'watch' });
    a.workbench.setPartnerTypeOrders('play', [{ id: 3, partner_type: 'play' }]);
    expect(Object.keys(s.getState().workbench.orders).sort()).toEqual(['2', '3']);
  });

  it('keeps channel presence and members in step', () => {
    const { s, a } = store();
    a.channel.setSectChannels([{ id: 1 }, { id: 2 }]);
    a.channel.setCurrentChannel(2);
    a.channel.setMembers([{ user_id: 11 }, { user_id: 12 }]);
    a.channel.applySectPresence({ channelId: 1, onlineCount: 5, members: [{ user_id: 30 }] });
    const c = s.getState().channel;
    expect(c.sectChannels).toEqual([
      { id: 1, online_count: 5, members: [{ user_id: 30 }] },
      { id: 2, online_count: 2, members: [{ user_id: 11 }, { user_id: 12 }] },
    ]);
    expect(c.members).toEqual([{ user_id: 11 }, { user_id: 12 }]);
    a.channel.applySectPresence({ channelId: 2, onlineCount: 1, members: [{ user_id: 1 }], mine: true });
    expect(s.getState().channel.members).toEqual([{ user_id: 1 }]);
  });

  it('mutes with and without a time, toggles speaking and do-not-disturb', () => {
    const { s, a } = store();
    a.channel.setMuted({ muted: true, until: '2026-12-21T12:00:00Z' });
    expect(s.getState().channel.mutedUntil).toBe('2026-12-21T12:00:00Z');
    a.channel.setMuted({ muted: false, until: 'ignored' });
    a.channel.setSpeaking({ user_id: 3, speaking: true });
    a.channel.setSpeaking({ user_id: 3, speaking: true });
    a.channel.toggleDnd(8);
    a.channel.toggleDnd(9);
    a.channel.toggleDnd(8);
    a.channel.setAgentName('');
    expect(s.getState().channel).toMatchObject({
      mutedUntil: null,
      speakingUserIds: [3],
      dndChannels: [9],
      agentName: 'Brelmond',
    });
  });

  it('resets a hall and a channel but keeps the listed fields', () => {
    const { s, a } = store();
    a.voiceHall.setSummaries([{ id: 'h' }]);
    a.voiceHall.setConnected(true);
    a.voiceHall.resetHall();
    a.channel.setHall({ clubs: [{ sect_id: 5 }], banners: [{ sect_id: 6 }] });
    a.channel.setAgentName('小七');
    a.channel.toggleDnd(4);
    a.channel.setPendingInvite({ channel_id: 1 });
    a.channel.setInVoice(true);
    a.channel.resetChannel();
    const st = s.getState();
    expect(st.voiceHall).toMatchObject({ summaries: [{ id: 'h' }], connected: false });
    expect(st.channel).toMatchObject({
      hallClubs: [{ sect_id: 5 }],
      hallBanners: [{ sect_id: 6 }],
      agentName: '小七',
      dndChannels: [4],
      pendingInvite: { channel_id: 1 },
      inVoice: false,
    });
  });
});

describe('auth', () => {
  function deferred<T>() {
    let resolve!: (v: T) => void;
    const promise = new Promise<T>((r) => (resolve = r));
    return { promise, resolve };
  }

  it('does not let a restore that ends after updateUser replace the user', async () => {
    const pending = deferred<Session | null>();
    const { s, a } = store({}, { restore: () => pending.promise });
    a.auth.loginSuccess('tok', user({ nickname: '旧' }));
    const restoring = a.auth.restoreSession();
    expect(s.getState().auth.activeRestoreRequestId).not.toBeNull();
    a.auth.updateUser({ nickname: '新' });
    pending.resolve({ token: 'tok', user: user({ nickname: '服务器' }) });
    await restoring;
    expect(s.getState().auth).toMatchObject({ user: { nickname: '新' }, activeRestoreRequestId: null });
  });

  it('applies the newest of two restores', async () => {
    const first = deferred<Session | null>();
    const second = deferred<Session | null>();
    const restore = vi.fn().mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const { s, a } = store({}, { restore });
    const r1 = a.auth.restoreSession();
    const r2 = a.auth.restoreSession();
    second.resolve({ token: 't2', user: user({ nickname: '二' }) });
    await r2;
    first.resolve({ token: 't1', user: user({ nickname: '一' }) });
    await r1;
    expect(s.getState().auth).toMatchObject({ token: 't2', isLoggedIn: true, user: { nickname: '二' } });
  });

  it('only clears the restore id after a failed restore', async () => {
    const { s, a } = store({}, { restore: () => Promise.reject(new Error('offline')) });
    await a.auth.restoreSession();
    expect(s.getState().auth).toEqual({ token: null, user: null, isLoggedIn: false, activeRestoreRequestId: null });
  });

  it('updates nothing without a user', () => {
    const { s, a } = store();
    a.auth.updateUser({ nickname: 'x' });
    expect(s.getState().auth.user).toBeNull();
  });

  it('logs out: clears storage, resets auth, voice hall and channel', async () => {
    const clear = vi.fn();
    const { s, a } = store({}, { clear });
    a.auth.loginSuccess('tok', user());
    a.channel.setAgentName('小七');
    a.channel.toggleDnd(3);
    a.voiceHall.setSummaries([{ id: 'h' }]);
    a.ui.showToast('留下');
    await a.auth.logout();
    const st = s.getState();
    expect(clear).toHaveBeenCalledTimes(1);
    expect(st.auth.isLoggedIn).toBe(false);
    expect(st.channel).toMatchObject({ agentName: 'Brelmond', dndChannels: [] });
    expect(st.voiceHall.summaries).toEqual([]);
    expect(st.ui.toastMessage).toBe('留下');
  });

  it('names each action by section and name', () => {
    const { a } = store();
    expect([a.auth.restoreSession.type, a.auth.logout.type, a.channel.toggleDnd.type]).toEqual([
      'auth/restoreSession',
      'auth/logout',
      'channel/toggleDnd',
    ]);
  });
});

describe('derived values', () => {
  it('sorts, filters incoming play orders and finds pending work', () => {
    const { s, a } = store();
    a.workbench.upsertOrder({
      id: 1,
      user_id: 5,
      partner_type: 'play',
      status: 'pending',
      updated_at: '2026-01-01T00:00:00Z',
    });
    a.workbench.upsertOrder({
      id: 2,
      user_id: 1,
      partner_type: 'play',
      status: 'pending',
      updated_at: '2026-03-01T00:00:00Z',
    });
    a.workbench.upsertOrder({
      id: 3,
      user_id: 6,
      partner_type: 'watch',
      status: 'pending',
      updated_at: '2026-02-01T00:00:00Z',
    });
    expect(selectOrdersSorted(s.getState()).map((o) => o.id)).toEqual([2, 3, 1]);
    expect(selectIncomingPlayOrders(s.getState())).toEqual([]);
    expect(selectHasPendingWork(s.getState())).toBe(false);
    a.auth.loginSuccess('tok', user({ id: 1 }));
    expect(selectIncomingPlayOrders(s.getState()).map((o) => o.id)).toEqual([1]);
    expect(selectHasPendingWork(s.getState())).toBe(true);
  });

  it('counts a trial request as pending work only with the trial flag', () => {
    const { s, a } = store();
    a.workbench.setTrialRequest({ id: 1 });
    expect(selectHasPendingWork(s.getState())).toBe(false);
    a.features.setFeatureFlags({ ...ALL_FEATURES_OFF, trial: true });
    expect(selectHasPendingWork(s.getState())).toBe(true);
  });

  it('returns the same list until its inputs change', () => {
    const { s, a } = store();
    a.workbench.upsertOrder({ id: 1 });
    const first = selectOrdersSorted(s.getState());
    a.ui.showToast('x');
    expect(selectOrdersSorted(s.getState())).toBe(first);
    a.chat.setChatUnread({ '1': 2, '2': 3 });
    a.chat.setSystemUnread(4);
    expect(selectTotalUnread(s.getState())).toBe(9);
  });
});

describe('feature flags', () => {
  it.each([
    [{ channel: true }, ALL_FEATURES_OFF],
    [{ channel: true, trial: false, sect: true, arbitration: false, voice_hall: 'yes' }, ALL_FEATURES_OFF],
    [null, ALL_FEATURES_OFF],
    [
      { channel: true, trial: false, sect: true, arbitration: false, voice_hall: true, extra: true },
      { channel: true, trial: false, sect: true, arbitration: false, voice_hall: true },
    ],
  ])('%j gives %j', (raw, flags) => {
    expect(normalizeFlags(raw)).toEqual(flags);
  });

  it('starts all off and maps areas to flags', () => {
    const { s } = store();
    const flags = s.getState().features;
    expect(flags).toEqual(ALL_FEATURES_OFF);
    expect([
      featureEnabled('voiceHall', { ...flags, voice_hall: true }),
      featureEnabled('sect', flags),
      featureEnabled('wallet', flags),
    ]).toEqual([true, false, true]);
  });
});
