// `game`: how the game monitor answers a game event, kept in local storage as "game_response_mode".

import { named, type KeyValueStorage, type SectionContext } from './common';

export type ResponseMode = 'voice' | 'llm_text' | 'llm_vision';

export interface GameState {
  responseMode: ResponseMode;
}

export const RESPONSE_MODE_KEY = 'game_response_mode';
const RESPONSE_MODES: readonly ResponseMode[] = ['voice', 'llm_text', 'llm_vision'];

export function loadResponseMode(storage: KeyValueStorage): ResponseMode {
  const text = storage.getItem(RESPONSE_MODE_KEY);
  return RESPONSE_MODES.includes(text as ResponseMode) ? (text as ResponseMode) : 'voice';
}

export const initialGame = (storage: KeyValueStorage): GameState => ({ responseMode: loadResponseMode(storage) });

export function gameActions({ patch, deps }: SectionContext) {
  return {
    setResponseMode: named('game/setResponseMode', (mode: ResponseMode) => {
      patch('game', () => ({ responseMode: mode }));
      deps.storage.setItem(RESPONSE_MODE_KEY, mode);
    }),
  };
}
