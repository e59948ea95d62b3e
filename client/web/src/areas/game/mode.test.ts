import { describe, expect, it } from 'vitest';
import type { GameId } from '../../config/games';
import { switchVoicePack } from './mode';

function run(aiActive: boolean, selectedGame: GameId, game: GameId, on: boolean): string[] {
  const log: string[] = [];
  switchVoicePack(
    {
      aiActive,
      selectedGame,
      selectGame: (id) => void log.push(`select ${id}`),
      setAiActive: async (v) => void log.push(`mode ${v ? 'on' : 'off'}`),
    },
    (m) => log.push(`response ${m}`),
    game,
    on,
  );
  return log;
}

describe('voice-pack switch', () => {
  it.each([
    ['off while on: text replies, mode off', true, 'csgo', 'csgo', false, ['response llm_text', 'mode off']],
    ['off while off: text replies only', false, 'lol', 'csgo', false, ['response llm_text']],
    ['on while off: select, clips, mode on', false, 'lol', 'pubg', true, ['select pubg', 'response voice', 'mode on']],
    ['on for the game already followed: clips, mode stays on', true, 'csgo', 'csgo', true, ['select csgo', 'response voice', 'mode on']],
    ['on for another game while on: only the refused selection', true, 'csgo', 'valorant', true, ['select valorant']],
  ] as const)('%s', (_label, aiActive, selected, game, on, log) => {
    expect(run(aiActive, selected, game, on)).toEqual(log);
  });
});
