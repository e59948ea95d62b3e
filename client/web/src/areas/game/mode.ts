// The voice-pack switch of a game and the response mode it sets: off answers game events with
// the language model's text ("llm_text") and ends the AI-partner mode; on selects the game and
// turns the mode on, and only once it is on do clips ("voice") answer.

import type { GameId } from '../../config/games';
import type { ResponseMode } from '../../shared/store/sections/game';
import type { GameSessionView } from './session';

export async function switchVoicePack(
  shell: Pick<GameSessionView, 'aiActive' | 'selectedGame' | 'selectGame' | 'setAiActive'>,
  setResponseMode: (mode: ResponseMode) => void,
  game: GameId,
  on: boolean,
): Promise<void> {
  if (!on) {
    setResponseMode('llm_text');
    if (shell.aiActive) void shell.setAiActive(false);
    return;
  }
  if (shell.aiActive && shell.selectedGame !== game) {
    shell.selectGame(game); // refused while the mode is on, with its notice
    return;
  }
  shell.selectGame(game);
  if (await shell.setAiActive(true)) setResponseMode('voice');
}
