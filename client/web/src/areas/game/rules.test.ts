import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createPlayScheduler,
  gsiPlays,
  lolPlays,
  newOcrMemory,
  newStreak,
  newTracker,
  parseDeltaforce,
  parsePubg,
  parseYj,
  realClock,
  updateTracker,
  type MarkerFrame,
  type Play,
  type Tracker,
} from './rules';

describe('LoL kills and deaths', () => {
  const kill = (id: number, t: number, killer = 'Me#CN1', victim = 'Foe') => ({
    EventID: id,
    EventName: 'ChampionKill',
    EventTime: t,
    KillerName: killer,
    VictimName: victim,
  });

  it('streak counts by event time: kills at 5, 13, 22, 45 s give 1, 2, 3, 1', () => {
    const events = [kill(1, 5), kill(2, 13), kill(3, 22), kill(4, 45)];
    const r = lolPlays({ lastId: -1, streak: newStreak() }, events, ' me ', 0);
    expect(r.plays.map((p) => p.count)).toEqual([1, 2, 3, 1]);
    expect(r.memory.lastId).toBe(4);
  });

  it('only new ChampionKill events in id order; a death resets the streak', () => {
    const events = [
      kill(7, 30, 'Foe', 'me'),
      kill(5, 20),
      { EventID: 6, EventName: 'DragonKill' },
      kill(3, 10),
      kill(8, 31),
    ];
    const r = lolPlays({ lastId: 3, streak: { count: 1, lastAt: 10_000 } }, events, 'Me', 0);
    expect(r.plays).toEqual([
      { event: 'kill', count: 2 },
      { event: 'death', count: 1 },
      { event: 'kill', count: 1 },
    ]);
    expect(r.memory.lastId).toBe(8);
  });

  it('an empty name never matches', () => {
    expect(lolPlays({ lastId: -1, streak: newStreak() }, [kill(1, 5, '', 'x')], '', 0).plays).toEqual([]);
  });
});

describe('play scheduler', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => vi.useRealTimers());

  function run(killCd: number) {
    const played: Array<Play & { at: number }> = [];
    const start = Date.now();
    const s = createPlayScheduler(realClock, (p) => played.push({ ...p, at: Date.now() - start }), killCd);
    return { s, played };
  }

  it('a kda kill 300 ms after a kill plays at 600 ms with the higher count', () => {
    const { s, played } = run(600);
    s.request('kill', 1);
    vi.advanceTimersByTime(300);
    s.request('kill', 2);
    s.request('kill', 1);
    vi.advanceTimersByTime(299);
    expect(played).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(played).toEqual([
      { event: 'kill', count: 1, at: 0 },
      { event: 'kill', count: 2, at: 600 },
    ]);
  });

  it('a CS2 death 5 s after a death plays 10 s after it', () => {
    const { s, played } = run(600);
    s.request('death');
    vi.advanceTimersByTime(5000);
    s.request('death');
    vi.advanceTimersByTime(10_000);
    expect(played.map((p) => p.at)).toEqual([0, 10_000]);
  });

  it('a death cancels a pending kill', () => {
    const { s, played } = run(5000);
    s.request('kill');
    vi.advanceTimersByTime(1000);
    s.request('kill', 3);
    s.request('death');
    vi.advanceTimersByTime(10_000);
    expect(played.map((p) => p.event)).toEqual(['kill', 'death']);
  });

  it('ignoring the cool-down plays at once; cancelAll drops pending plays', () => {
    const { s, played } = run(600);
    s.request('kill');
    s.request('kill', 2, true);
    s.request('kill', 3);
    s.cancelAll();
    vi.advanceTimersByTime(2000);
    expect(played.map((p) => p.count)).toEqual([1, 2]);
  });
});

describe('kill-marker tracker', () => {
  const frame = (...rows: Array<[string, number]>): MarkerFrame => ({
    rows: rows.map(([event, y]) => ({ event, y0: y - 10, y1: y + 10 })),
    screen_height: 1000,
    row_pitch_frac: 0.04, // pitch 40 px, tolerance 18 px
    confirm_frames: 2,
  });
  function feed(frames: MarkerFrame[], step = 250): Play[][] {
    let t: Tracker = newTracker();
    return frames.map((f, i) => {
      const r = updateTracker(t, 100_000 + i * step, f);
      t = r.tracker;
      return r.fired;
    });
  }

  it.each([
    ['one frame never fires', [frame(['kill', 500]), frame()], [[], []]],
    [
      'two polls fire once, not again while visible',
      [frame(['kill', 500]), frame(['kill', 500]), frame(['kill', 500])],
      [[], [{ event: 'kill', count: 1 }], []],
    ],
    [
      'three markers at once fire with count 3',
      [frame(['kill', 500], ['kill', 540], ['kill', 580]), frame(['kill', 500], ['kill', 540], ['kill', 580])],
      [[], [{ event: 'kill', count: 3 }]],
    ],
    [
      'a feed shifted by one pitch keeps its rows',
      [frame(['kill', 500], ['kill', 540]), frame(['kill', 500], ['kill', 540]), frame(['kill', 540], ['kill', 580])],
      [[], [{ event: 'kill', count: 2 }], []],
    ],
    [
      'a row missing one poll survives',
      [frame(['kill', 500]), frame(), frame(['kill', 500])],
      [[], [], [{ event: 'kill', count: 1 }]],
    ],
    [
      'a death marker fires as a death',
      [frame(['death', 300]), frame(['death', 300])],
      [[], [{ event: 'death', count: 1 }]],
    ],
  ] as const)('%s', (_label, frames, expected) => {
    expect(feed(frames as unknown as MarkerFrame[])).toEqual(expected);
  });

  it('a second kill row within the kill cool-down waits for it', () => {
    const f1 = frame(['kill', 500]);
    const f2 = frame(['kill', 500], ['kill', 540]);
    expect(feed([f1, f1, f2, f2, f2], 200).map((x) => x.length)).toEqual([0, 1, 0, 0, 1]);
  });
});

describe('game-state totals', () => {
  it.each([
    ['kills + 1 with kill_count 0 counts 1', { kills: 3, deaths: 1, kill_count: 0 }, [{ event: 'kill', count: 1 }]],
    ['a missing kill_count counts 1', { kills: 3, deaths: 1 }, [{ event: 'kill', count: 1 }]],
    ['kill_count 2.7 counts 2', { kills: 4, deaths: 1, kill_count: 2.7 }, [{ event: 'kill', count: 2 }]],
    ['a death', { kills: 2, deaths: 2, kill_count: 0 }, [{ event: 'death', count: 1 }]],
    [
      'both',
      { kills: 3, deaths: 2, kill_count: 1 },
      [
        { event: 'kill', count: 1 },
        { event: 'death', count: 1 },
      ],
    ],
    ['a new round resetting the totals plays nothing', { kills: 0, deaths: 0 }, []],
  ] as const)('%s', (_label, update, plays) => {
    const r = gsiPlays({ kills: 2, deaths: 1 }, update);
    expect(r.plays).toEqual(plays);
    expect(r.totals).toEqual({ kills: update.kills, deaths: update.deaths });
  });
});

describe('game-state first update (no previous totals)', () => {
  it.each([
    [
      'a kill in a match that already holds deaths is a kill only',
      { kills: 4, deaths: 2, kill_count: 1 },
      [{ event: 'kill', count: 1 }],
    ],
    ['kill_count 3 is a triple kill', { kills: 6, deaths: 2, kill_count: 3 }, [{ event: 'kill', count: 3 }]],
    [
      'kill_count 0 is a death, whatever the kills',
      { kills: 3, deaths: 3, kill_count: 0 },
      [{ event: 'death', count: 1 }],
    ],
    ['kill_count 1 with no kills plays nothing', { kills: 0, deaths: 2, kill_count: 1 }, []],
    ['no kill_count: kills above 0 are a kill', { kills: 2, deaths: 5 }, [{ event: 'kill', count: 1 }]],
    [
      'no kill_count and no kills is a death',
      { kills: 0, deaths: 1, kill_count: null },
      [{ event: 'death', count: 1 }],
    ],
  ] as const)('%s', (_label, update, plays) => {
    const r = gsiPlays(null, update);
    expect(r.plays).toEqual(plays);
    expect(r.totals).toEqual({ kills: update.kills, deaths: update.deaths });
  });
});

describe('OCR parsers', () => {
  const NOW = 1_000_000;
  const mem = newOcrMemory();

  it.each([
    ['"击败" + a player is a kill', ['你 击败了 玩家A', ''], mem, ['kill']],
    ['"击倒" is a kill', ['击倒 玩家A', ''], mem, ['kill']],
    ['"击败" + "阿萨拉盾兵" is nothing', ['你 击败了 阿萨拉盾兵', ''], mem, []],
    ['"等待救援" is a death', ['', '等待救援'], mem, ['death']],
    ['a kill within 5 s of the last is nothing', ['击败 玩家A', ''], { ...mem, lastKillTime: NOW - 4000 }, []],
    ['a death within 30 s of the last is nothing', ['', '等待救援'], { ...mem, lastDeathTime: NOW - 29_000 }, []],
  ] as const)('deltaforce: %s', (_label, texts, m, events) => {
    expect(parseDeltaforce(texts, m, NOW, 5000).events).toEqual(events);
  });

  it.each([
    ['「你 使用 M416 淘汰了 X」 is a kill', '你 使用 M416 淘汰了 X', mem, ['kill']],
    ['「X 使用 M416 淘汰了 你」 is a death', 'X 使用 M416 淘汰了 你', mem, ['death']],
    ['「你 被 X 击倒」 is a death', '你 被 X 击倒', mem, ['death']],
    ['「您 擊殺了 X」 (traditional) is a kill', '您 擊殺了 X', mem, ['kill']],
    ['「X 擊倒了 您」 (traditional) is a death', 'X 擊倒了 您', mem, ['death']],
    ['the later of 你 and 您 counts', '您 淘汰了 你', mem, ['death']],
    ['a death word is a death', '你 已死亡', mem, ['death']],
    ['without 你 or 您 nothing', 'X 淘汰了 Y', mem, []],
    [
      'a death within 10 s of the last is nothing, not a kill',
      'X 淘汰了 你',
      { ...mem, lastDeathTime: NOW - 5000 },
      [],
    ],
  ] as const)('pubg: %s', (_label, text, m, events) => {
    expect(parsePubg([text], m, NOW, 5000).events).toEqual(events);
  });

  it('yj: the first count is a baseline, a higher one a kill, a lower one the new base', () => {
    let m = newOcrMemory();
    const seen: string[][] = [];
    for (const [t, text] of [
      [0, '击败 3'],
      [2000, '击败 4'],
      [4000, '击败4'],
      [6000, '击败 1'],
      [8000, '击败 2'],
      [9000, ''],
    ] as const) {
      const r = parseYj([text, ''], m, NOW + t);
      m = r.memory;
      seen.push(r.events);
    }
    expect(seen).toEqual([[], ['kill'], [], [], ['kill'], []]);
    expect(m.lastYjKillCount).toBe(2);
  });

  it('yj: "击败了你" is a death, at most once in 10 s', () => {
    const first = parseYj(['', 'X 击败了你'], mem, NOW);
    expect(first.events).toEqual(['death']);
    expect(parseYj(['', 'X 击败了你'], first.memory, NOW + 9000).events).toEqual([]);
    expect(parseYj(['', 'X 击败了你'], first.memory, NOW + 10_001).events).toEqual(['death']);
  });
});
