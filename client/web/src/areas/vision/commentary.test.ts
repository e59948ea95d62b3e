// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Agent, GameScene, LlmResult } from '../ai';
import {
  createCommentary,
  LOL_POLL_MS,
  VISION_OFF_NOTE,
  type CommentaryDeps,
  type GsiKda,
  type ResponseMode,
} from './commentary';

const agent = (id: string): Agent => ({
  id,
  name: id,
  nickname: `${id}昵称`,
  avatar: '',
  personality: `${id}的性格`,
  presetId: '',
  voiceId: '',
  createdAt: '',
  updatedAt: '',
});

interface Call {
  text: string;
  prompt: string;
  images?: string[];
  purpose: string;
  scene?: GameScene;
  done: (content: string) => void;
  fail: (e: unknown) => void;
}

function world(
  o: {
    mode?: ResponseMode;
    interval?: number;
    visionOn?: boolean;
    own?: boolean;
    capture?: () => Promise<{ base64: string }>;
  } = {},
) {
  let gsi: ((u: GsiKda) => void) | null = null;
  const live: { eventdata: unknown; activeplayer: unknown } = {
    eventdata: null,
    activeplayer: JSON.stringify({ riotIdGameName: 'Me' }),
  };
  const calls: Call[] = [];
  const logs: string[] = [];
  const replies: Array<{ content: string; agentId: string; eventText: string }> = [];
  const state = { mode: o.mode ?? ('llm_text' as ResponseMode) };
  const capture = vi.fn(o.capture ?? (async () => ({ base64: 'IMG' })));
  const deps: CommentaryDeps = {
    onGsi: (l) => {
      gsi = l;
      return () => {
        gsi = null;
      };
    },
    fetchLiveclient: async (endpoint) => {
      const body = live[endpoint];
      if (body == null) throw new Error('no client');
      return typeof body === 'string' ? body : JSON.stringify(body);
    },
    playerName: (body) => (JSON.parse(body) as { riotIdGameName: string }).riotIdGameName,
    chat: (text, prompt, opts) =>
      new Promise<LlmResult>((resolve, reject) => {
        calls.push({ text, prompt, ...opts, done: (content) => resolve({ content }), fail: reject });
      }),
    replyText: (r) => r.content,
    responseMode: () => state.mode,
    visionSettings: () => ({ maxEdge: 640, eventIntervalMs: o.interval ?? 10_000 }),
    ownVisionSource: () => o.own ?? false,
    isVisionActive: async () => o.visionOn ?? true,
    capture,
    personaText: (a) => a.personality,
    displayName: (a) => a.nickname,
    playtimeLine: () => '',
    log: (l) => logs.push(l),
    now: () => Date.now(),
    random: () => 0,
    setInterval: (f, ms) => setInterval(f, ms),
    clearInterval: (t) => clearInterval(t as ReturnType<typeof setInterval>),
  };
  const c = createCommentary(deps);
  const start = (agents = [agent('a1')]) => {
    c.startCommentary((r) => replies.push(r));
    c.setCommentaryContext({ agents, roomId: 'default' });
  };
  const flush = () => vi.advanceTimersByTimeAsync(0);
  return {
    c,
    calls,
    logs,
    replies,
    state,
    live,
    capture,
    start,
    flush,
    gsi: (u: GsiKda) => gsi?.(u),
    hasGsi: () => gsi !== null,
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

describe('commentary processing', () => {
  it('queues five events during one comment as three entries, then comments them as one merged event', async () => {
    const w = world();
    w.start();
    void w.c.processEvent('e0');
    await w.flush();
    for (const t of ['e1', 'e2', 'e3', 'e4', 'e5']) void w.c.processEvent(t);
    expect(w.c.queued()).toEqual(['e1；e2；e3', 'e4', 'e5']);
    w.calls[0]!.done('好样的');
    await w.flush();
    expect(w.replies).toEqual([{ content: '好样的', agentId: 'a1', eventText: 'e0' }]);
    expect(w.calls).toHaveLength(2);
    expect(w.calls[1]!.text).toBe(
      '游戏中发生了事件：e1；e2；e3；e4；e5。作为a1昵称，对此事件发表一句简短评论（1句话即可，不要超过2句）。',
    );
    expect(w.calls[1]!.prompt).toBe('a1的性格\n你正在游戏中评论事件。回复要简短、自然、符合性格。1句话。');
    expect(w.calls[1]!.purpose).toBe('game-event');
    expect(w.c.queued()).toEqual([]);
  });

  it('keeps the first scene of a merged entry, else the last one', async () => {
    const w = world();
    w.start();
    void w.c.processEvent('busy');
    await w.flush();
    const kill: GameScene = { event: '击杀', killCount: 1 };
    void w.c.processEvent('x');
    void w.c.processEvent('y', kill);
    w.calls[0]!.done('');
    await w.flush();
    expect(w.calls[1]!.scene).toEqual(kill);
    expect(w.replies).toEqual([]);
  });

  it('produces nothing with the response mode "voice" or without personas', async () => {
    const w = world({ mode: 'voice' });
    w.start();
    await w.c.processEvent('e');
    w.state.mode = 'llm_text';
    w.c.setCommentaryContext({ agents: [], roomId: 'default' });
    await w.c.processEvent('e');
    expect(w.calls).toHaveLength(0);
  });

  it('drops the reply of a comment in progress at stop, and clears the queue', async () => {
    const w = world();
    w.start();
    void w.c.processEvent('e0');
    await w.flush();
    void w.c.processEvent('e1');
    w.c.stopCommentary();
    expect(w.c.queued()).toEqual([]);
    expect(w.hasGsi()).toBe(false);
    w.calls[0]!.done('迟到的评论');
    await w.flush();
    expect(w.replies).toEqual([]);
    expect(w.calls).toHaveLength(1);
  });

  it('ends the round silently when the model fails and frees the engine', async () => {
    const w = world();
    w.start([agent('a1'), agent('a2')]);
    void w.c.processEvent('e0');
    await w.flush();
    w.calls[0]!.fail(new Error('boom'));
    await w.flush();
    expect(w.calls).toHaveLength(1);
    void w.c.processEvent('e1');
    await w.flush();
    expect(w.calls).toHaveLength(2);
  });
});

describe('the screenshot gate', () => {
  it('notes a vision session that is not running and sends text only', async () => {
    const w = world({ mode: 'llm_vision', visionOn: false });
    w.start();
    void w.c.processEvent('e');
    await w.flush();
    expect(w.logs).toEqual([`[game-event] ${VISION_OFF_NOTE}`]);
    expect(w.calls[0]!.images).toBeUndefined();
    expect(w.capture).not.toHaveBeenCalled();
  });

  it('with a 10 s interval sends the first of two kills 4 s apart with the image and the second without', async () => {
    const w = world({ mode: 'llm_vision' });
    w.start();
    void w.c.processEvent('k1');
    await w.flush();
    expect(w.calls[0]!.images).toEqual(['IMG']);
    w.calls[0]!.done('一');
    await w.flush();
    vi.advanceTimersByTime(4000);
    void w.c.processEvent('k2');
    await w.flush();
    expect(w.calls[1]!.images).toBeUndefined();
    expect(w.logs).toEqual(['[game-event] 距上次截图 4s，不到 10s → 这条只发文字']);
    expect(w.capture).toHaveBeenCalledTimes(1);
  });

  it('counts a failed capture as the slot used, with its note and no image data', async () => {
    const w = world({ mode: 'llm_vision', capture: () => Promise.reject(new Error('视界截图失败：未返回图像数据')) });
    w.start();
    void w.c.processEvent('k1');
    await w.flush();
    expect(w.logs).toEqual(['[game-event] 截图失败（已占坑，本条不再带图）：视界截图失败：未返回图像数据']);
    w.calls[0]!.done('');
    await w.flush();
    vi.advanceTimersByTime(2000);
    void w.c.processEvent('k2');
    await w.flush();
    expect(w.logs[1]).toBe('[game-event] 距上次截图 2s，不到 10s → 这条只发文字');
  });

  it('asks no session with an own vision source, and an interval of 0 lets every event capture', async () => {
    const w = world({ mode: 'llm_vision', own: true, visionOn: false, interval: 0 });
    w.start();
    for (const t of ['k1', 'k2']) {
      void w.c.processEvent(t);
      await w.flush();
      w.calls.at(-1)!.done('');
      await w.flush();
    }
    expect(w.capture).toHaveBeenCalledTimes(2);
    expect(w.logs).toEqual([]);
  });
});

describe('the game-state source', () => {
  const run = async (updates: GsiKda[]) => {
    const w = world();
    w.start();
    w.c.setCommentaryGame('csgo');
    for (const u of updates) {
      w.gsi(u);
      await w.flush();
      w.calls.at(-1)?.done('');
      await w.flush();
    }
    return w.calls.map((c) => [
      c.text.match(/事件：(.*)。作为/)![1],
      c.scene?.event ?? null,
      c.scene?.killCount ?? null,
      c.scene?.killLabel ?? null,
    ]);
  };

  it.each([
    [
      'both rose: a death',
      [
        { kills: 1, deaths: 0 },
        { kills: 2, deaths: 1 },
      ],
      [
        ['KDA 更新: 1/0', '击杀', 1, ''],
        ['KDA 更新: 2/1', '阵亡', 1, ''],
      ],
    ],
    [
      'nothing rose: none',
      [
        { kills: 1, deaths: 0 },
        { kills: 1, deaths: 0 },
      ],
      [['KDA 更新: 1/0', '击杀', 1, '']],
    ],
    [
      'first update with kill_count 0: a death',
      [{ kills: 3, deaths: 1, kill_count: 0 }],
      [['KDA 更新: 3/1', '阵亡', 1, '']],
    ],
    ['first update with kill_count 1 and no kills: none', [{ kills: 0, deaths: 0, kill_count: 1 }], []],
    [
      'first update without kill_count and kills: a kill',
      [{ kills: 2, deaths: 0 }],
      [['KDA 更新: 2/0', '击杀', 1, '']],
    ],
    [
      'first update without kill_count or kills: a death',
      [{ kills: 0, deaths: 1 }],
      [['KDA 更新: 0/1', '阵亡', 1, '']],
    ],
    [
      'kill_count 2: a double kill',
      [
        { kills: 0, deaths: 0, kill_count: 0 },
        { kills: 2, deaths: 0, kill_count: 2.7 },
      ],
      [
        ['KDA 更新: 0/0', '阵亡', 1, ''],
        ['KDA 更新: 2/0（双杀）', '击杀', 2, '双杀'],
      ],
    ],
  ] as const)('%s', async (_label, updates, expected) => {
    expect(await run(updates as unknown as GsiKda[])).toEqual(expected);
  });

  it('gives no scene without a game key, and the game name of the key', async () => {
    const w = world();
    w.start();
    w.gsi({ kills: 1, deaths: 0 });
    await w.flush();
    expect(w.calls[0]!.scene).toBeUndefined();
    w.calls[0]!.done('');
    await w.flush();
    w.c.setCommentaryGame('csgo');
    w.gsi({ kills: 2, deaths: 0 });
    await w.flush();
    expect(w.calls[1]!.scene).toEqual({ gameKey: 'csgo', game: 'CS2', event: '击杀', killCount: 1, killLabel: '' });
  });
});

describe('the League of Legends source', () => {
  const kill = (id: number, time: number, killer: string, victim: string) => ({
    EventID: id,
    EventName: 'ChampionKill',
    EventTime: time,
    KillerName: killer,
    VictimName: victim,
  });
  const poll = async (w: ReturnType<typeof world>, events: unknown[]) => {
    w.live.eventdata = { Events: events };
    await vi.advanceTimersByTimeAsync(LOL_POLL_MS);
    // answers every comment the poll started, the merged one included
    for (let i = 0; i < 3; i++) {
      for (const c of w.calls.splice(0)) {
        texts.push(c.text.match(/事件：(.*)。作为/)![1]!);
        c.done('');
      }
      await w.flush();
    }
  };
  let texts: string[] = [];
  beforeEach(() => {
    texts = [];
  });

  it('comments each kill once, an equal time with a higher id too, and a new match from the start', async () => {
    const w = world();
    w.start();
    w.c.setCommentaryGame('lol');
    const first = [{ EventID: 0, EventName: 'GameStart', EventTime: 0.05 }, kill(1, 100, 'Me', 'Foe')];
    await poll(w, first);
    await poll(w, first);
    await poll(w, [...first, kill(2, 100, 'Ally', 'Foe2'), kill(3, 104, 'Me', 'Foe3')]);
    await poll(w, [kill(7, 30, 'Foe', 'Me')]);
    expect(texts).toEqual(['Me 击杀了 Foe', 'Ally 击杀了 Foe2', 'Me 击杀了 Foe3（双杀）', 'Foe 击杀了 Me']);
  });

  it('gives the player scene for kills and deaths and none for other players', async () => {
    const w = world();
    w.start();
    w.c.setCommentaryGame('lol');
    w.live.eventdata = { Events: [kill(1, 10, 'Me#CN1', 'Foe')] };
    await vi.advanceTimersByTimeAsync(LOL_POLL_MS);
    expect(w.calls[0]!.scene).toEqual({ gameKey: 'lol', game: '英雄联盟', event: '击杀', killCount: 1, killLabel: '' });
    w.calls[0]!.done('');
    await w.flush();
    w.live.eventdata = { Events: [kill(1, 10, 'Me#CN1', 'Foe'), kill(2, 50, 'Foe', 'Me'), kill(3, 60, 'A', 'B')] };
    await vi.advanceTimersByTimeAsync(LOL_POLL_MS);
    expect(w.calls[1]!.scene).toMatchObject({ event: '阵亡', killCount: 1 });
    w.calls[1]!.done('');
    await w.flush();
    expect(w.calls[2]!.text).toContain('A 击杀了 B');
    expect(w.calls[2]!.scene).toBeUndefined();
  });

  it('ignores a failing poll and polls no more after stop', async () => {
    const w = world();
    w.start();
    await vi.advanceTimersByTimeAsync(LOL_POLL_MS);
    expect(w.calls).toHaveLength(0);
    w.c.stopCommentary();
    w.live.eventdata = { Events: [kill(1, 10, 'Me', 'Foe')] };
    await vi.advanceTimersByTimeAsync(LOL_POLL_MS * 2);
    expect(w.calls).toHaveLength(0);
  });
});
