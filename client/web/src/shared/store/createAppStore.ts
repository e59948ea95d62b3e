// The central store of a page: nine sections with their initial state and actions, one store per
// page. Each section lives in its own file under sections/; this file puts them together in the
// store's order. Components read the store through selectors and change it only through
// `actions`; each action carries its type ("auth/logout") as `.type`.
//
//   const store = createAppStore();
//   store.getState().actions.ui.showToast({ message: '已保存', type: 'success' });
//   await store.getState().actions.auth.restoreSession();

import { createStore, type StoreApi } from 'zustand/vanilla';
import { clearSession, restoreStoredSession } from '../session';
import type { FeatureFlags } from './features';
import { audioActions, initialAudio, type AudioState } from './sections/audio';
import { authActions, initialAuth, type AuthState } from './sections/auth';
import { channelActions, initialChannel, type ChannelState } from './sections/channel';
import { chatActions, initialChat, type ChatState } from './sections/chat';
import { safeLocalStorage, type SectionContext, type StoreDeps } from './sections/common';
import { featuresActions, initialFeatures } from './sections/features';
import { gameActions, initialGame, type GameState } from './sections/game';
import { initialUi, uiActions, type UiState } from './sections/ui';
import { initialVoiceHall, voiceHallActions, type VoiceHallState } from './sections/voiceHall';
import { initialWorkbench, workbenchActions, type WorkbenchState } from './sections/workbench';

export * from './sections/audio';
export * from './sections/auth';
export * from './sections/channel';
export * from './sections/chat';
export {
  safeLocalStorage,
  upsertById,
  type KeyValueStorage,
  type ServerRecord,
  type SpokenMessage,
  type StoreDeps,
} from './sections/common';
export * from './sections/game';
export * from './sections/ui';
export * from './sections/voiceHall';
export * from './sections/workbench';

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

function buildActions(ctx: SectionContext) {
  return {
    auth: authActions(ctx),
    audio: audioActions(ctx),
    game: gameActions(ctx),
    ui: uiActions(ctx),
    workbench: workbenchActions(ctx),
    chat: chatActions(ctx),
    voiceHall: voiceHallActions(ctx),
    channel: channelActions(ctx),
    features: featuresActions(ctx),
  };
}

export type AppActions = ReturnType<typeof buildActions>;
export type AppState = AppSections & { actions: AppActions };
export type AppStore = StoreApi<AppState>;

export function createAppStore(deps: StoreDeps = {}): AppStore {
  const full: Required<StoreDeps> = {
    storage: deps.storage ?? safeLocalStorage(),
    restore: deps.restore ?? restoreStoredSession,
    clear: deps.clear ?? clearSession,
  };
  return createStore<AppState>()((set, get) => {
    const patch: SectionContext['patch'] = (key, fn) =>
      set((st) => ({ [key]: { ...st[key], ...fn(st[key]) } }) as Partial<AppState>);
    return {
      auth: initialAuth(),
      audio: initialAudio(full.storage),
      game: initialGame(full.storage),
      ui: initialUi(),
      workbench: initialWorkbench(),
      chat: initialChat(),
      voiceHall: initialVoiceHall(),
      channel: initialChannel(),
      features: initialFeatures(),
      actions: buildActions({ set, get, patch, deps: full }),
    };
  });
}
