import { describe, expect, it } from 'vitest';
import type { GameId } from '../../config/games';
import { switchVoicePack } from './mode';

async function run(
  aiActive: boolean,
  selectedGame: GameId,
  game: GameId,
  on: boolean,
  turnsOn = true,
): Promise<string[]> {
  const log: string[] = [];
  await switchVoicePack(
    {
      aiActive,
      selectedGame,
      selectGame: (id) => void log.push(`select ${id}`),
      setAiActive: async (v) => (log.push(`mode ${v ? 'on' : 'off'}`), v && turnsOn),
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
    [
      'on while off: select, mode on, then clips',
      false,
      'lol',
      'pubg',
      true,
      ['select pubg', 'mode on', 'response voice'],
    ],
    [
      'on for the game already followed: mode stays on, clips',
      true,
      'csgo',
      'csgo',
      true,
      ['select csgo', 'mode on', 'response voice'],
    ],
    ['on for another game while on: only the refused selection', true, 'csgo', 'valorant', true, ['select valorant']],
  ] as const)('%s', async (_label, aiActive, selected, game, on, log) => {
    expect(await run(aiActive, selected, game, on)).toEqual(log);
  });

  it('a refused turning-on (OCR model missing, no runtime) leaves the response mode alone', async () => {
    expect(await run(false, 'lol', 'valorant', true, false)).toEqual(['select valorant', 'mode on']);
  });
});
