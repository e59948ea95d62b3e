// The central store of a page: nine sections with their initial state and actions, one store per
// page. Components read it through selectors and change it only through `actions`; each action
// carries its type ("auth/logout") as `.type`.
//
//   const store = createAppStore();
//   store.getState().actions.ui.showToast({ message: '已保存', type: 'success' });
//   await store.getState().actions.auth.restoreSession();

import { createStore, type StoreApi } from 'zustand/vanilla';
import { clearSession, restoreStoredSession, type Session, type User } from '../session';
import { ALL_FEATURES_OFF, type FeatureFlags } from './features';

export type ResponseMode = 'voice' | 'llm_text' | 'llm_vision';
export type ToastType = 'info' | 'success' | 'error';

export interface WorkbenchOrder {
  id: number;
  user_id?: number;
  partner_type?: string;
  status?: string;
  updated_at?: string;
  [key: string]: unknown;
}

export interface TrialRequest {
  id: number;
  [key: string]: unknown;
}

export interface SpokenMessage {
  id: number;
  audio_url?: string | null;
  [key: string]: unknown;
}

export interface SectChannel {
  id: number;
  online_count?: number;
  members?: unknown[];
  [key: string]: unknown;
}

export interface AuthState {
  token: string | null;
  user: User | null;
  isLoggedIn: boolean;
  activeRestoreRequestId: number | null;
}
export interface AudioState {
  volume: number;
}
export interface GameState {
  responseMode: ResponseMode;
}
export interface UiState {
  toastMessage: string;
  toastType: ToastType;
  isCloseConfirmModalOpen: boolean;
  rechargeOpen: boolean;
}
export interface WorkbenchState {
  orders: Record<string, WorkbenchOrder>;
  trialRequest: TrialRequest | null;
  onlineStatus: string;
}
export interface ChatState {
  unreadByPeer: Record<string, number>;
  systemUnread: number;
  openSessionId: number | string | null;
  pendingChatPeer: unknown;
}
export interface VoiceHallState {
  summaries: unknown[];
  myHalls: unknown[];
  detail: unknown;
  messages: SpokenMessage[];
  onlineMembers: unknown[];
  seats: unknown[];
  currentHallId: number | string | null;
  connected: boolean;
  speakingHostId: number | string | null;
  playingMessageId: number | null;
  audioBlocked: boolean;
}
export interface ChannelState {
  hallClubs: unknown[];
  hallBanners: unknown[];
  agentName: string;
  currentSectId: number | string | null;
  sectClub: unknown;
  sectCategories: unknown[];
  sectChannels: SectChannel[];
  canManageSect: boolean;
  currentChannelId: number | null;
  mySlot: unknown;
  members: unknown[];
  messages: SpokenMessage[];
  connected: boolean;
  inVoice: boolean;
  muted: boolean;
  speakingUserIds: Array<number | string>;
  playingMessageId: number | null;
  audioBlocked: boolean;
  mutedUntil: string | number | null;
  moderationNotice: string;
  pendingInvite: unknown;
  dndChannels: Array<number | string>;
}

export const VOLUME_KEY = 'audio_volume';
export const RESPONSE_MODE_KEY = 'game_response_mode';
export const DEFAULT_VOLUME = 0.8;
export const DEFAULT_AGENT_NAME = 'Brelmond';
const RESPONSE_MODES: readonly ResponseMode[] = ['voice', 'llm_text', 'llm_vision'];

const initialAuth = (): AuthState => ({ token: null, user: null, isLoggedIn: false, activeRestoreRequestId: null });
const initialUi = (): UiState => ({ toastMessage: '', toastType: 'info', isCloseConfirmModalOpen: false, rechargeOpen: false });
const initialWorkbench = (): WorkbenchState => ({ orders: {}, trialRequest: null, onlineStatus: 'offline' });
const initialChat = (): ChatState => ({ unreadByPeer: {}, systemUnread: 0, openSessionId: null, pendingChatPeer: null });
export const initialVoiceHall = (): VoiceHallState => ({
  summaries: [],
  myHalls: [],
  detail: null,
  messages: [],
  onlineMembers: [],
  seats: [],
  currentHallId: null,
  connected: false,
  speakingHostId: null,
  playingMessageId: null,
  audioBlocked: false,
});
export const initialChannel = (): ChannelState => ({
  hallClubs: [],
  hallBanners: [],
  agentName: DEFAULT_AGENT_NAME,
  currentSectId: null,
  sectClub: null,
  sectCategories: [],
  sectChannels: [],
  canManageSect: false,
  currentChannelId: null,
  mySlot: null,
  members: [],
  messages: [],
  connected: false,
  inVoice: false,
  muted: false,
  speakingUserIds: [],
  playingMessageId: null,
  audioBlocked: false,
  mutedUntil: null,
  moderationNotice: '',
  pendingInvite: null,
  dndChannels: [],
});

function clamp01(n: number): number {
  return Math.min(1, Math.max(0, n));
}

/** Storage access that treats blocked storage as empty and loses writes silently. */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function safeLocalStorage(): KeyValueStorage {
  return {
    getItem: (k) => {
      try {
        return window.localStorage.getItem(k);
      } catch {
        return null;
      }
    },
    setItem: (k, v) => {
      try {
        window.localStorage.setItem(k, v);
      } catch {
        /* lost */
      }
    },
  };
}

export function loadVolume(storage: KeyValueStorage): number {
  const text = storage.getItem(VOLUME_KEY);
  if (text === null || text.trim() === '') return DEFAULT_VOLUME;
  const n = Number(text);
  return Number.isFinite(n) ? clamp01(n) : DEFAULT_VOLUME;
}

export function loadResponseMode(storage: KeyValueStorage): ResponseMode {
  const text = storage.getItem(RESPONSE_MODE_KEY);
  return RESPONSE_MODES.includes(text as ResponseMode) ? (text as ResponseMode) : 'voice';
}

/** Inserts or replaces by id, keeping the old audio_url when the new message has none. */
export function upsertById<T extends SpokenMessage>(list: readonly T[], message: T): T[] {
  const at = list.findIndex((m) => m.id === message.id);
  if (at >= 0) {
    const old = list[at]!;
    const merged = message.audio_url ? message : { ...message, audio_url: old.audio_url };
    return list.map((m, i) => (i === at ? merged : m));
  }
  const before = list.findIndex((m) => m.id > message.id);
  return before < 0 ? [...list, message] : [...list.slice(0, before), message, ...list.slice(before)];
}

function setAudioUrl<T extends SpokenMessage>(list: readonly T[], id: number, audioUrl: string): T[] {
  return list.some((m) => m.id === id) ? list.map((m) => (m.id === id ? { ...m, audio_url: audioUrl } : m)) : (list as T[]);
}

type Fn = (...args: never[]) => unknown;
type Typed<F extends Fn> = F & { readonly type: string };

function named<F extends Fn>(type: string, fn: F): Typed<F> {
  return Object.assign(fn, { type });
}

export interface StoreDeps {
  storage?: KeyValueStorage;
  /** Finds the session to restore (default: the stored one with a fresh user). */
  restore?: () => Promise<Session | null>;
  /** Ends the stored session on logout. */
  clear?: () => void | Promise<void>;
}

function buildActions(set: StoreApi<AppState>['setState'], get: StoreApi<AppState>['getState'], deps: Required<StoreDeps>) {
  const { storage } = deps;
  let restoreSeq = 0;
  const patch = <K extends SectionKey>(key: K, fn: (s: AppState[K]) => Partial<AppState[K]>) =>
    set((st) => ({ [key]: { ...st[key], ...fn(st[key]) } }) as Partial<AppState>);

  return {
    auth: {
      loginSuccess: named('auth/loginSuccess', (token: string, user: User) =>
        patch('auth', () => ({ token, user, isLoggedIn: true, activeRestoreRequestId: null })),
      ),
      updateUser: named('auth/updateUser', (fields: Partial<User>) =>
        patch('auth', (a) => (a.user ? { user: { ...a.user, ...fields }, activeRestoreRequestId: null } : {})),
      ),
      restoreSession: named('auth/restoreSession', async (): Promise<void> => {
        const id = ++restoreSeq;
        patch('auth', () => ({ activeRestoreRequestId: id }));
        let result: Session | null = null;
        try {
          result = await deps.restore();
        } catch {
          result = null;
        }
        if (get().auth.activeRestoreRequestId !== id) return;
        patch('auth', () =>
          result
            ? { token: result.token, user: result.user, isLoggedIn: true, activeRestoreRequestId: null }
            : { activeRestoreRequestId: null },
        );
      }),
      logout: named('auth/logout', async (): Promise<void> => {
        await deps.clear();
        set({ auth: initialAuth(), voiceHall: initialVoiceHall(), channel: initialChannel() });
      }),
    },
    audio: {
      setVolume: named('audio/setVolume', (volume: number) => {
        const v = Number.isFinite(volume) ? clamp01(volume) : DEFAULT_VOLUME;
        patch('audio', () => ({ volume: v }));
        storage.setItem(VOLUME_KEY, String(v));
      }),
    },
    game: {
      setResponseMode: named('game/setResponseMode', (mode: ResponseMode) => {
        patch('game', () => ({ responseMode: mode }));
        storage.setItem(RESPONSE_MODE_KEY, mode);
      }),
    },
    ui: {
      showToast: named('ui/showToast', (toast: string | { message: string; type?: ToastType }) =>
        patch('ui', () =>
          typeof toast === 'string'
            ? { toastMessage: toast, toastType: 'info' as ToastType }
            : { toastMessage: toast.message, toastType: toast.type ?? ('info' as ToastType) },
        ),
      ),
      clearToast: named('ui/clearToast', () => patch('ui', () => ({ toastMessage: '', toastType: 'info' as ToastType }))),
      setCloseConfirmModalOpen: named('ui/setCloseConfirmModalOpen', (open: boolean) =>
        patch('ui', () => ({ isCloseConfirmModalOpen: open })),
      ),
      openRecharge: named('ui/openRecharge', () => patch('ui', () => ({ rechargeOpen: true }))),
      closeRecharge: named('ui/closeRecharge', () => patch('ui', () => ({ rechargeOpen: false }))),
    },
    workbench: {
      upsertOrder: named('workbench/upsertOrder', (order: WorkbenchOrder) =>
        patch('workbench', (w) => ({ orders: { ...w.orders, [String(order.id)]: order } })),
      ),
      setPartnerTypeOrders: named('workbench/setPartnerTypeOrders', (partnerType: string, orders: WorkbenchOrder[]) =>
        patch('workbench', (w) => {
          const kept = Object.fromEntries(Object.entries(w.orders).filter(([, o]) => o.partner_type !== partnerType));
          for (const o of orders) kept[String(o.id)] = o;
          return { orders: kept };
        }),
      ),
      setTrialRequest: named('workbench/setTrialRequest', (request: TrialRequest | null) =>
        patch('workbench', () => ({ trialRequest: request })),
      ),
      clearTrialRequest: named('workbench/clearTrialRequest', (requestId: number) =>
        patch('workbench', (w) => (w.trialRequest && w.trialRequest.id === requestId ? { trialRequest: null } : {})),
      ),
      setOnlineStatus: named('workbench/setOnlineStatus', (status: string) => patch('workbench', () => ({ onlineStatus: status }))),
    },
    chat: {
      setChatUnread: named('chat/setChatUnread', (map: Record<string, number>) => patch('chat', () => ({ unreadByPeer: { ...map } }))),
      bumpChatUnread: named('chat/bumpChatUnread', (peerId: number | string) =>
        patch('chat', (c) => ({ unreadByPeer: { ...c.unreadByPeer, [String(peerId)]: (c.unreadByPeer[String(peerId)] ?? 0) + 1 } })),
      ),
      clearChatUnread: named('chat/clearChatUnread', (peerId: number | string) =>
        patch('chat', (c) => {
          const next = { ...c.unreadByPeer };
          delete next[String(peerId)];
          return { unreadByPeer: next };
        }),
      ),
      setSystemUnread: named('chat/setSystemUnread', (n: number) => patch('chat', () => ({ systemUnread: Math.max(0, n) }))),
      decrementSystemUnread: named('chat/decrementSystemUnread', () =>
        patch('chat', (c) => ({ systemUnread: Math.max(0, c.systemUnread - 1) })),
      ),
      setOpenChatSession: named('chat/setOpenChatSession', (id: number | string | null) => patch('chat', () => ({ openSessionId: id }))),
      setPendingChatPeer: named('chat/setPendingChatPeer', (peer: unknown) => patch('chat', () => ({ pendingChatPeer: peer }))),
      resetChatUnread: named('chat/resetChatUnread', () => patch('chat', () => ({ unreadByPeer: {}, systemUnread: 0 }))),
    },
    voiceHall: {
      setSummaries: named('voiceHall/setSummaries', (list: unknown[]) => patch('voiceHall', () => ({ summaries: list }))),
      setMyHalls: named('voiceHall/setMyHalls', (list: unknown[]) => patch('voiceHall', () => ({ myHalls: list }))),
      setDetail: named('voiceHall/setDetail', (detail: unknown) => patch('voiceHall', () => ({ detail }))),
      setCurrentHallId: named('voiceHall/setCurrentHallId', (id: number | string | null) => patch('voiceHall', () => ({ currentHallId: id }))),
      setMessages: named('voiceHall/setMessages', (list: SpokenMessage[]) => patch('voiceHall', () => ({ messages: list }))),
      upsertMessage: named('voiceHall/upsertMessage', (m: SpokenMessage) =>
        patch('voiceHall', (h) => ({ messages: upsertById(h.messages, m) })),
      ),
      applyHostSpeaking: named('voiceHall/applyHostSpeaking', (p: { message_id: number; audio_url: string }) =>
        patch('voiceHall', (h) => ({ messages: setAudioUrl(h.messages, p.message_id, p.audio_url) })),
      ),
      setOnlineMembers: named('voiceHall/setOnlineMembers', (list: unknown[]) => patch('voiceHall', () => ({ onlineMembers: list }))),
      setSeats: named('voiceHall/setSeats', (list: unknown[]) => patch('voiceHall', () => ({ seats: list }))),
      setConnected: named('voiceHall/setConnected', (connected: boolean) => patch('voiceHall', () => ({ connected }))),
      setAudioState: named(
        'voiceHall/setAudioState',
        (p: { messageId: number | null; hostId: number | string | null; blocked: boolean }) =>
          patch('voiceHall', () => ({ playingMessageId: p.messageId, speakingHostId: p.hostId, audioBlocked: p.blocked })),
      ),
      resetHall: named('voiceHall/resetHall', () =>
        patch('voiceHall', (h) => ({ ...initialVoiceHall(), summaries: h.summaries, myHalls: h.myHalls })),
      ),
    },
    channel: {
      setHall: named('channel/setHall', (p: { clubs: unknown[]; banners: unknown[] }) =>
        patch('channel', () => ({ hallClubs: p.clubs, hallBanners: p.banners })),
      ),
      setAgentName: named('channel/setAgentName', (name: string) => patch('channel', () => ({ agentName: name || DEFAULT_AGENT_NAME }))),
      setCurrentSect: named(
        'channel/setCurrentSect',
        (p: { sectId: number | string | null; club: unknown; categories: unknown[]; channels: SectChannel[]; canManage: boolean }) =>
          patch('channel', () => ({
            currentSectId: p.sectId,
            sectClub: p.club,
            sectCategories: p.categories,
            sectChannels: p.channels,
            canManageSect: p.canManage,
          })),
      ),
      setSectChannels: named('channel/setSectChannels', (list: SectChannel[]) => patch('channel', () => ({ sectChannels: list }))),
      setSectCategories: named('channel/setSectCategories', (list: unknown[]) => patch('channel', () => ({ sectCategories: list }))),
      applySectPresence: named(
        'channel/applySectPresence',
        (p: { channelId: number; onlineCount: number; members: unknown[]; mine?: boolean }) =>
          patch('channel', (c) => ({
            sectChannels: c.sectChannels.map((ch) =>
              ch.id === p.channelId ? { ...ch, online_count: p.onlineCount, members: p.members } : ch,
            ),
            ...(p.mine ? { members: p.members } : {}),
          })),
      ),
      setCurrentChannel: named('channel/setCurrentChannel', (id: number | null) => patch('channel', () => ({ currentChannelId: id }))),
      setCurrentSectId: named('channel/setCurrentSectId', (id: number | string | null) => patch('channel', () => ({ currentSectId: id }))),
      setMySlot: named('channel/setMySlot', (slot: unknown) => patch('channel', () => ({ mySlot: slot }))),
      setMembers: named('channel/setMembers', (list: unknown[]) =>
        patch('channel', (c) => ({
          members: list,
          sectChannels: c.sectChannels.map((ch) =>
            ch.id === c.currentChannelId ? { ...ch, online_count: list.length, members: list } : ch,
          ),
        })),
      ),
      setMessages: named('channel/setMessages', (list: SpokenMessage[]) => patch('channel', () => ({ messages: list }))),
      upsertMessage: named('channel/upsertMessage', (m: SpokenMessage) => patch('channel', (c) => ({ messages: upsertById(c.messages, m) }))),
      applyAISpeaking: named('channel/applyAISpeaking', (p: { message_id: number; audio_url: string }) =>
        patch('channel', (c) => ({ messages: setAudioUrl(c.messages, p.message_id, p.audio_url) })),
      ),
      setConnected: named('channel/setConnected', (connected: boolean) => patch('channel', () => ({ connected }))),
      setInVoice: named('channel/setInVoice', (inVoice: boolean) => patch('channel', () => ({ inVoice }))),
      setMuted: named('channel/setMuted', (p: { muted: boolean; until?: string | number | null }) =>
        patch('channel', () => ({ muted: p.muted, mutedUntil: p.muted ? (p.until ?? null) : null })),
      ),
      setSpeaking: named('channel/setSpeaking', (p: { user_id: number | string; speaking: boolean }) =>
        patch('channel', (c) => {
          const has = c.speakingUserIds.includes(p.user_id);
          if (p.speaking && !has) return { speakingUserIds: [...c.speakingUserIds, p.user_id] };
          if (!p.speaking && has) return { speakingUserIds: c.speakingUserIds.filter((u) => u !== p.user_id) };
          return {};
        }),
      ),
      setAudioState: named('channel/setAudioState', (p: { messageId: number | null; blocked: boolean }) =>
        patch('channel', () => ({ playingMessageId: p.messageId, audioBlocked: p.blocked })),
      ),
      setModerationNotice: named('channel/setModerationNotice', (text: string) => patch('channel', () => ({ moderationNotice: text }))),
      toggleDnd: named('channel/toggleDnd', (channelId: number | string) =>
        patch('channel', (c) => ({
          dndChannels: c.dndChannels.includes(channelId) ? c.dndChannels.filter((d) => d !== channelId) : [...c.dndChannels, channelId],
        })),
      ),
      setDndChannels: named('channel/setDndChannels', (list: Array<number | string>) => patch('channel', () => ({ dndChannels: list }))),
      setPendingInvite: named('channel/setPendingInvite', (invite: unknown) => patch('channel', () => ({ pendingInvite: invite }))),
      clearPendingInvite: named('channel/clearPendingInvite', () => patch('channel', () => ({ pendingInvite: null }))),
      resetChannel: named('channel/resetChannel', () =>
        patch('channel', (c) => ({
          ...initialChannel(),
          hallClubs: c.hallClubs,
          hallBanners: c.hallBanners,
          agentName: c.agentName,
          pendingInvite: c.pendingInvite,
          dndChannels: c.dndChannels,
        })),
      ),
    },
    features: {
      setFeatureFlags: named('features/setFeatureFlags', (flags: FeatureFlags) => set({ features: { ...flags } })),
    },
  };
}

export interface AppSections {
  auth: AuthState;
  audio: AudioState;
  game: GameState;
  ui: UiState;
  workbench: WorkbenchState;
  chat: ChatState;
  voiceHall: VoiceHallState;
  channel: ChannelState;
  features: FeatureFlags;
}
export type SectionKey = keyof AppSections;
export type AppActions = ReturnType<typeof buildActions>;
export type AppState = AppSections & { actions: AppActions };
export type AppStore = StoreApi<AppState>;

export function createAppStore(deps: StoreDeps = {}): AppStore {
  const full: Required<StoreDeps> = {
    storage: deps.storage ?? safeLocalStorage(),
    restore: deps.restore ?? restoreStoredSession,
    clear: deps.clear ?? clearSession,
  };
  return createStore<AppState>()((set, get) => ({
    auth: initialAuth(),
    audio: { volume: loadVolume(full.storage) },
    game: { responseMode: loadResponseMode(full.storage) },
    ui: initialUi(),
    workbench: initialWorkbench(),
    chat: initialChat(),
    voiceHall: initialVoiceHall(),
    channel: initialChannel(),
    features: { ...ALL_FEATURES_OFF },
    actions: buildActions(set, get, full),
  }));
}
