import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GameId } from '../../config/games';
import { createAppStore, StoreProvider, type AppStore } from '../../shared/store';
import { cleanup, render } from '../../test-util/render';
import PlaytimeSampler from './PlaytimeSampler';
import { PLAYTIME_KEY, type PlaytimeRecord } from './playtime';

const stored = () => JSON.parse(localStorage.getItem(PLAYTIME_KEY) ?? 'null') as PlaytimeRecord | null;
let store: AppStore;
const view = (aiActive: boolean, selectedGame: GameId = 'lol') => {
  store.getState().actions.game.setSelectedGame(selectedGame);
  store.getState().actions.game.setAiActive(aiActive);
  return (
    <StoreProvider store={store}>
      <PlaytimeSampler />
    </StoreProvider>
  );
};
const advance = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 4, 1, 12).getTime() });
  localStorage.clear();
  store = createAppStore({ restore: async () => null, clear: () => {} });
});
afterEach(async () => {
  await cleanup();
  vi.useRealTimers();
});

describe('play-time sampler', () => {
  it('samples 500 ms after start and every 5 s with the selected game while the mode is on', async () => {
    await render(view(true, 'valorant'));
    await advance(499);
    expect(stored()).toBeNull();
    await advance(1);
    expect(stored()).toMatchObject({ activeGames: ['valorant'], totalSeconds: 0 });
    await advance(10_000);
    expect(stored()).toMatchObject({ activeGames: ['valorant'], totalSeconds: 10, byGame: { valorant: 10 } });
    // The mode ends: an empty list at once, and nothing more is counted.
    await act(async () => void store.getState().actions.game.setAiActive(false));
    expect(stored()!.activeGames).toEqual([]);
    await advance(10_000);
    expect(stored()).toMatchObject({ activeGames: [], totalSeconds: 10 });
  });

  it('samples an empty list when the window closes', async () => {
    await render(view(true));
    await advance(3000);
    expect(stored()!.activeGames).toEqual(['lol']);
    window.dispatchEvent(new Event('pagehide'));
    expect(stored()).toMatchObject({ activeGames: [], totalSeconds: 2.5 });
  });
});
