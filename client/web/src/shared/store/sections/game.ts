// `game`: the AI-partner session of the main window: how the game monitor answers a game event
// (local storage "game_response_mode"), the chosen game ("velq_selected_game"), whether the
// AI-partner mode is on, and the persona it speaks as ("velq_active_agent"). The game area's
// session changes the game and the mode (it holds the rules: no game change while the mode is
// on, the OCR check before it turns on); other code reads them here.

import { FIRST_GAME, isGameId, type GameId } from '../../../config/games';
import { named, type KeyValueStorage, type SectionContext } from './common';

export type ResponseMode = 'voice' | 'llm_text' | 'llm_vision';

export interface GameState {
  responseMode: ResponseMode;
  selectedGame: GameId;
  /** The AI-partner mode. */
  aiActive: boolean;
  /** The active persona's id, null for none chosen. */
  activeAgentId: string | null;
}

export const RESPONSE_MODE_KEY = 'game_response_mode';
export const SELECTED_GAME_KEY = 'velq_selected_game';
export const ACTIVE_AGENT_KEY = 'velq_active_agent';
const RESPONSE_MODES: readonly ResponseMode[] = ['voice', 'llm_text', 'llm_vision'];

export function loadResponseMode(storage: KeyValueStorage): ResponseMode {
  const text = storage.getItem(RESPONSE_MODE_KEY);
  return RESPONSE_MODES.includes(text as ResponseMode) ? (text as ResponseMode) : 'voice';
}

/** The stored game when it names a game of the table, else the first game. */
export function loadSelectedGame(storage: Pick<KeyValueStorage, 'getItem'>): GameId {
  let v: string | null = null;
  try {
    v = storage.getItem(SELECTED_GAME_KEY);
  } catch {
    v = null;
  }
  return isGameId(v) ? v : FIRST_GAME;
}

export const initialGame = (storage: KeyValueStorage): GameState => ({
  responseMode: loadResponseMode(storage),
  selectedGame: loadSelectedGame(storage),
  aiActive: false,
  activeAgentId: storage.getItem(ACTIVE_AGENT_KEY),
});

export function gameActions({ patch, deps }: SectionContext) {
  return {
    setResponseMode: named('game/setResponseMode', (mode: ResponseMode) => {
      patch('game', () => ({ responseMode: mode }));
      deps.storage.setItem(RESPONSE_MODE_KEY, mode);
    }),
    /** Stores the choice as it is; the game session refuses a change while the mode is on. */
    setSelectedGame: named('game/setSelectedGame', (id: GameId) => {
      patch('game', () => ({ selectedGame: id }));
      deps.storage.setItem(SELECTED_GAME_KEY, id);
    }),
    setAiActive: named('game/setAiActive', (on: boolean) => patch('game', () => ({ aiActive: on }))),
    setActiveAgentId: named('game/setActiveAgentId', (id: string | null) => {
      patch('game', () => ({ activeAgentId: id }));
      if (id === null) deps.storage.removeItem(ACTIVE_AGENT_KEY);
      else deps.storage.setItem(ACTIVE_AGENT_KEY, id);
    }),
  };
}
