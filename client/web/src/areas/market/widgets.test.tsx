import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render } from '../../test-util/render';
import { createAppStore, StoreProvider, ALL_FEATURES_OFF } from '../../shared/store';
import { SamplePlayer, sampleFor } from './samplePlayer';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import {
  FeatureFlagsProvider,
  gameIconOf,
  goodRatingText,
  LEVELS,
  levelInfo,
  MARKET_GAMES,
  memberState,
  presenceOf,
  unreadText,
  useFeatureFlags,
} from './widgets';
import type { PartnerProfile } from './types';

afterEach(cleanup);

describe('sample choice', () => {
  const p: PartnerProfile = {
    id: 1,
    games: ['无畏契约', '英雄联盟'],
    voice_samples_by_game: {
      英雄联盟: ['/s/lol.mp3'],
      通用: ['', '/s/any.mp3'],
      无畏契约: [],
      永劫无间: ['/s/yj.mp3'],
      CS2: ['/s/cs2.mp3'],
    },
  };
  it.each([
    ['英雄联盟', '/s/lol.mp3'],
    ['三角洲行动', '/s/any.mp3'],
    [null, '/s/any.mp3'],
  ])('game %s → %s', (game, url) => {
    expect(sampleFor(p, game)).toBe(url);
  });
  it('without a general sample: the partner games in order, then the rest by name', () => {
    const q: PartnerProfile = {
      ...p,
      voice_samples_by_game: { 永劫无间: ['/s/yj.mp3'], CS2: ['/s/cs2.mp3'], 英雄联盟: ['/s/lol.mp3'] },
    };
    expect(sampleFor(q, '三角洲行动')).toBe('/s/lol.mp3');
    expect(sampleFor({ ...q, games: [] }, null)).toBe('/s/cs2.mp3');
    expect(sampleFor({ id: 2 }, '英雄联盟')).toBeNull();
  });
});

describe('small widgets', () => {
  it.each([
    [0, null],
    [-2, null],
    [7, '7'],
    [99, '99'],
    [150, '99+'],
  ])('unread %d → %s', (n, text) => {
    expect(unreadText(n)).toBe(text);
  });
  it.each([
    ['online', '在线', true],
    ['idle', '在线', true],
    ['in_game', '忙碌', false],
    ['gone', '离线', false],
    [null, '离线', false],
  ])('presence %s', (status, label, available) => {
    expect(presenceOf(status)).toMatchObject({ label, available });
  });
  it('member state, rating and level lookups', () => {
    expect([
      memberState({ partner_id: 1, online_games: ['CS2'], online_status: 'offline' }),
      memberState({ partner_id: 1, online_status: 'online' }),
      memberState({ partner_id: 1 }),
    ]).toEqual(['busy', 'idle', 'offline']);
    expect([goodRatingText(4.5), goodRatingText(0)]).toEqual(['好评率：90.0%', '好评率：暂无']);
    expect([levelInfo('金丹')?.colour, levelInfo('凡人')]).toEqual(['#d29922', null]);
  });
});

describe('art', () => {
  const inPublic = (src: string) => existsSync(resolve(__dirname, '../../../public', src.replace(/^\//, '')));
  it('every level badge and game icon ("全部" included) is drawn in public/', () => {
    const pictures = [
      ...LEVELS.map((l) => levelInfo(l.name)!.image),
      ...MARKET_GAMES.map((g) => gameIconOf(g)?.src ?? `(none for ${g})`),
    ];
    expect(pictures.filter((p) => !inPublic(p))).toEqual([]);
  });
  it('"全部" is an 18 px square icon, a game a 16 px round one', () => {
    expect([gameIconOf('全部'), gameIconOf('CS2')]).toEqual([
      { src: '/peiwan/all-category.png', size: 18, round: false },
      { src: '/games/cs2.png', size: 16, round: true },
    ]);
  });
});

describe('feature flags', () => {
  function Probe() {
    return <span data-trial={String(useFeatureFlags().trial)} />;
  }
  it('a provider reads the store (off until fetched); outside one every flag is on', async () => {
    const store = createAppStore();
    const r = await render(
      <StoreProvider store={store}>
        <FeatureFlagsProvider>
          <Probe />
        </FeatureFlagsProvider>
        <Probe />
      </StoreProvider>,
    );
    const seen = () => [...r.container.querySelectorAll('[data-trial]')].map((e) => e.getAttribute('data-trial'));
    expect(seen()).toEqual(['false', 'true']);
    const { act } = await import('react');
    await act(async () => store.getState().actions.features.setFeatureFlags({ ...ALL_FEATURES_OFF, trial: true }));
    expect(seen()).toEqual(['true', 'true']);
  });
});

class FakeAudio extends EventTarget {
  src = '';
  volume = 1;
  preload = '';
  duration = NaN;
  paused = true;
  onloadedmetadata: (() => void) | null = null;
  static refuse = 0;
  static plays: string[] = [];
  play() {
    if (FakeAudio.refuse > 0) {
      FakeAudio.refuse--;
      return Promise.reject(Object.assign(new Error('gesture'), { name: 'NotAllowedError' }));
    }
    this.paused = false;
    FakeAudio.plays.push(this.src);
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
  removeAttribute() {}
}

describe('sample player', () => {
  const make = (volume = 0.5) => {
    FakeAudio.plays = [];
    FakeAudio.refuse = 0;
    const audios: FakeAudio[] = [];
    const player = new SamplePlayer({
      volume: () => volume,
      origin: () => 'https://api.example',
      makeAudio: () => {
        const a = new FakeAudio();
        audios.push(a);
        return a as unknown as HTMLAudioElement;
      },
    });
    return { player, audios, setVolume: (v: number) => (volume = v) };
  };
  const tick = () => new Promise((r) => setTimeout(r, 0));

  it('toggles one sample at a time at the app volume, resolving relative URLs', async () => {
    const { player, audios } = make(0.3);
    player.toggle('/a.mp3');
    await tick();
    expect([player.snapshot().playing, audios[0]!.src, audios[0]!.volume]).toEqual([
      '/a.mp3',
      'https://api.example/a.mp3',
      0.3,
    ]);
    player.toggle('https://cdn.example/b.mp3');
    await tick();
    expect(player.snapshot().playing).toBe('https://cdn.example/b.mp3');
    player.toggle('https://cdn.example/b.mp3');
    expect([player.snapshot().playing, audios[0]!.paused]).toEqual([null, true]);
  });

  it('a refused autoplay waits for the next gesture, once; volume 0 plays nothing', async () => {
    const { player, setVolume } = make(0.5);
    FakeAudio.refuse = 1;
    player.autoplay('/a.mp3');
    await tick();
    expect(player.snapshot().playing).toBeNull();
    window.dispatchEvent(new Event('pointerdown'));
    await tick();
    window.dispatchEvent(new Event('keydown'));
    await tick();
    expect(FakeAudio.plays).toEqual(['https://api.example/a.mp3']);
    setVolume(0);
    player.stop();
    player.autoplay('/b.mp3');
    await tick();
    expect(FakeAudio.plays).toHaveLength(1);
  });

  it('starting something else cancels the wait', async () => {
    const { player } = make();
    FakeAudio.refuse = 1;
    player.autoplay('/a.mp3');
    await tick();
    player.toggle('/c.mp3');
    await tick();
    window.dispatchEvent(new Event('pointerdown'));
    await tick();
    expect(FakeAudio.plays).toEqual(['https://api.example/c.mp3']);
  });

  it('records lengths in whole seconds (cut, not rounded), at least 1, from a probe', () => {
    const { player, audios } = make();
    const seen = vi.fn();
    player.subscribe(seen);
    player.probe('/a.mp3');
    audios[0]!.duration = 0.4;
    audios[0]!.onloadedmetadata!();
    player.probe('/b.mp3');
    audios[1]!.duration = 7.6;
    audios[1]!.onloadedmetadata!();
    expect(player.snapshot().lengths).toEqual({ '/a.mp3': 1, '/b.mp3': 7 });
    expect(seen).toHaveBeenCalledTimes(2);
  });
});
