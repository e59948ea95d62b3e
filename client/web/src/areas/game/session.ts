// The AI-partner session of the main window: the game choice (refused while the mode is on), the
// mode switch (a screen-read game needs the OCR model first: a missing one asks for its download
// and the switch goes ahead once it is ready) and the voice of the AI partner page, which follows
// the mode on its chat and vision tabs. The state lives in the store's `game` section; the game
// session service (GameSession.tsx) runs detection, the game-state config and the monitor, and
// GameHotkeys.tsx the global shortcuts.
//
//   const game = useGameSession();
//   game.selectGame('valorant');
//   if (await game.setAiActive(true)) setResponseMode('voice');

import { useMemo, useRef } from 'react';
import { GAMES, isOcrGame, type GameId } from '../../config/games';
import { useShell, type ShellApi } from '../../platform';
import { emit } from '../../shared/events';
import { checkOcrModel, isOcrModelMissingMessage, type OcrModelStatus } from '../../shared/models';
import { useApp, useAppStore, type AppStore } from '../../shared/store';
import { DIRECTML_MISSING } from './notices';

export const GAME_LOCKED = '陪伴进行中，请先停止播报再切换游戏';
export const OCR_REASON = '启动陪伴需要对局画面的文字识别（OCR 模型）';
export const OCR_CHECK_FAILED = '启动陪伴前无法检查 OCR 模型状态';

export interface SessionDeps {
  store: Pick<AppStore, 'getState'>;
  /** The page the shell shows now. */
  page(): string;
  requestModelDownload: ShellApi['requestModelDownload'];
  checkOcrModel(): Promise<OcrModelStatus>;
}

export interface GameSession {
  selectGame(id: GameId): void;
  /** Resolves to whether the mode is on afterwards (turning on can be refused or deferred). */
  setAiActive(on: boolean): Promise<boolean>;
  /** The monitor started or stopped (which switches the mode). */
  monitorRunning(running: boolean): void;
  monitorError(text: string): void;
  /** Session end: the mode off, a deferred switch-on dropped. */
  end(): void;
}

// One main window per page: the AI partner page's tab and a switch-on waiting for the OCR model.
let companionTab: string | null = null;
let pendingSwitch: object | null = null;

/** The AI partner page reports its tab ("chat", "vision", …), null when it closes. */
export function setCompanionTab(tab: string | null): void {
  companionTab = tab;
}

export function gameSession(deps: SessionDeps): GameSession {
  const state = () => deps.store.getState().game;
  const actions = () => deps.store.getState().actions;
  const toast = (message: string) => actions().ui.showToast({ message, type: 'error' });
  const voiceToggle = (enabled: boolean) => {
    if (deps.page() === 'companion' && (companionTab === 'chat' || companionTab === 'vision'))
      emit('velq-voice-toggle', { enabled });
  };
  const off = () => {
    pendingSwitch = null;
    actions().game.setAiActive(false);
  };

  const session: GameSession = {
    selectGame(id) {
      const { selectedGame, aiActive } = state();
      if (id === selectedGame) return;
      if (aiActive) return toast(GAME_LOCKED);
      actions().game.setSelectedGame(id);
    },
    async setAiActive(on) {
      if (!on) {
        if (state().aiActive) voiceToggle(false);
        off();
        return false;
      }
      if (state().aiActive) return true;
      if (isOcrGame(GAMES[state().selectedGame])) {
        const status = await deps.checkOcrModel();
        if (status.error || !status.models_ready) {
          // The switch-on goes ahead once this request's model is ready, unless something else
          // switched or ended the mode in between.
          const token = {};
          pendingSwitch = token;
          deps.requestModelDownload('ocr', status.error ? OCR_CHECK_FAILED : OCR_REASON, () => {
            if (pendingSwitch !== token) return;
            pendingSwitch = null;
            void session.setAiActive(true);
          });
          return false;
        }
        if (!status.runtime_ready) {
          toast(status.runtime?.message || DIRECTML_MISSING);
          return false;
        }
      }
      pendingSwitch = null;
      actions().game.setAiActive(true);
      voiceToggle(true);
      return true;
    },
    monitorRunning(running) {
      if (running) actions().game.setAiActive(true);
      else off();
    },
    monitorError(text) {
      if (isOcrModelMissingMessage(text)) deps.requestModelDownload('ocr', OCR_REASON);
      else toast(text);
    },
    end: off,
  };
  return session;
}

export interface GameSessionView extends GameSession {
  selectedGame: GameId;
  aiActive: boolean;
  activeAgentId: string | null;
  setActiveAgentId(id: string | null): void;
}

/** The session as components use it: the state of the store's `game` section and its changes. */
export function useGameSession(): GameSessionView {
  const shell = useShell();
  const store = useAppStore();
  const live = useRef(shell);
  live.current = shell;
  const selectedGame = useApp((s) => s.game.selectedGame);
  const aiActive = useApp((s) => s.game.aiActive);
  const activeAgentId = useApp((s) => s.game.activeAgentId);
  const setActiveAgentId = useApp((s) => s.actions.game.setActiveAgentId);
  const session = useMemo(
    () =>
      gameSession({
        store,
        page: () => live.current.page,
        requestModelDownload: (kind, reason, onReady) => live.current.requestModelDownload(kind, reason, onReady),
        checkOcrModel,
      }),
    [store],
  );
  return useMemo(
    () => ({ ...session, selectedGame, aiActive, activeAgentId, setActiveAgentId }),
    [session, selectedGame, aiActive, activeAgentId, setActiveAgentId],
  );
}
