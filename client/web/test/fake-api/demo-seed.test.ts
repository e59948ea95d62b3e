// @vitest-environment node
// The demo world a local run starts with holds no test data: no hostile links, no numbered
// padding, no games outside the game table and no dates from long ago. The tests' seed keeps them.
import { describe, expect, it } from 'vitest';
import { GAME_LIST } from '../../src/config/games';
import { loadAreas } from './areas.mjs';
import { seed } from './seed.mjs';

type Json = unknown;
const GAMES = new Set(GAME_LIST.map((g) => g.name));
const DAY = 86_400_000;

/** Every [path, value] of a JSON value, keys included as values of their own. */
function* walk(v: Json, path: string[] = []): Generator<[string[], Json]> {
  yield [path, v];
  if (Array.isArray(v)) for (const [i, x] of v.entries()) yield* walk(x, [...path, String(i)]);
  else if (v && typeof v === 'object')
    for (const [k, x] of Object.entries(v)) {
      yield [[...path, k, '#key'], k];
      yield* walk(x, [...path, k]);
    }
}

async function world(name: string) {
  const areas = (await loadAreas()) as Array<{ name: string; seed?: (n: string) => Json }>;
  return { core: seed(name), ...Object.fromEntries(areas.map((a) => [a.name, a.seed?.(name) ?? {}])) };
}

/** Game names where the seeds keep them: game fields, game lists and per-game tables. */
function gamesIn(doc: Json): string[] {
  const out: string[] = [];
  for (const [path, v] of walk(doc)) {
    const at = path.filter((p) => !/^\d+$/.test(p));
    const key = at.at(-1);
    if (typeof v !== 'string') continue;
    if (key === '#key') {
      if (['game_prices', 'voice_samples_by_game'].includes(at.at(-3) ?? '') && v !== '通用') out.push(v);
    } else if (key === 'game' || ['games', 'game_keys', 'online_games'].includes(at.at(-2) ?? '')) out.push(v);
  }
  return out;
}

const texts = (doc: Json) => [...walk(doc)].map(([, v]) => v).filter((v): v is string => typeof v === 'string');
const dates = (doc: Json) => texts(doc).filter((t) => /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}/.test(t));

describe('the demo seed', () => {
  it('has no hostile links or numbered padding', async () => {
    const all = texts(await world('demo'));
    expect(all.filter((t) => /javascript:|<script|onerror=/i.test(t))).toEqual([]);
    // "玩家1234" is the service's own default nickname; other names with a number are padding.
    expect(all.filter((t) => /^\p{Script=Han}+\d+$/u.test(t) && !/^玩家\d+$/.test(t))).toEqual([]);
  });

  it('names only games of the game table', async () => {
    const seen = gamesIn(await world('demo'));
    expect(seen.length).toBeGreaterThan(20);
    expect([...new Set(seen.filter((g) => !GAMES.has(g)))]).toEqual([]);
  });

  it('dates everything within the last year, relative to today', async () => {
    const now = Date.now();
    const stamps = dates(await world('demo'));
    expect(stamps.length).toBeGreaterThan(50);
    const old = stamps.filter((t) => Date.parse(t.replace(' ', 'T')) < now - 365 * DAY);
    expect(old).toEqual([]);
  });

  it("while the tests' seed keeps its payloads", async () => {
    const all = texts(await world('test'));
    expect(all).toContain('javascript:alert(1)');
    expect(all).toContain('宗门7');
  });
});
