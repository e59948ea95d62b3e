// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { createSocketHub, type SocketLike, type Timers } from '../../shared/socket';
import { FakeSocket } from '../../shared/socket/fakeHub.testkit';
import { createAppStore } from '../../shared/store';
import type { SlotMixerOptions } from '../../shared/voice';
import { createAiPlayer, type AudioLike } from './aiPlayer';
import { demandError } from './api';
import { HttpError } from '../../shared/http';
import {
  clampMenu,
  demandAge,
  isSilenced,
  keepVisible,
  MENU_ITEM_HEIGHT,
  readDnd,
  remainingSilence,
  settingsValid,
  silencedHint,
  treeGroups,
} from './rules';
import { pageCount, permittedTabs } from './Manage';
import { createChannelSocket, sendTagged } from './socket';
import { createVisit, LEAVE_TEXTS } from './visit';

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

/** A hub over fake sockets and hand-fired timers; `refuse` makes the constructor throw. */
function rig(opts: { refuse?: boolean } = {}) {
  const sockets: FakeSocket[] = [];
  const pending = new Map<number, () => void>();
  const delays: number[] = [];
  let next = 0;
  const timers: Timers = {
    set: (fn, ms) => (delays.push(ms), pending.set(++next, fn), next),
    clear: (id) => pending.delete(id as number),
  };
  const hub = createSocketHub({
    timers,
    token: () => 'tok',
    onToken: () => () => {},
    tokenRejected: async () => false,
    createSocket: (u, p) => {
      if (opts.refuse) throw new Error('bad subprotocol');
      const s = new FakeSocket(u, p);
      const sent: unknown[] = [];
      s.send = ((d: unknown) => void sent.push(d)) as FakeSocket['send'];
      (s as unknown as { sent: unknown[] }).sent = sent;
      sockets.push(s);
      return s as SocketLike;
    },
  });
  const socket = createChannelSocket({ subscribe: hub.subscribe, token: () => 'tok', now: () => 42 });
  return {
    socket,
    sockets,
    delays,
    last: () => sockets[sockets.length - 1]! as FakeSocket & { sent: unknown[] },
    fire: async () => {
      const due = [...pending.values()];
      pending.clear();
      due.forEach((f) => f());
      await flush();
    },
  };
}

describe('channel socket', () => {
  it.each([
    ['a policy close on the first attempt ends it without retries', [1008], ['connecting', 'closed'], 0],
    ['three attempts that never open end it', [1006, 1006, 1006], ['connecting', 'closed'], 2],
  ])('%s', async (_name, codes, statuses, retries) => {
    const r = rig();
    const seen: string[] = [];
    r.socket.subscribe(5, { onStatus: (s) => seen.push(s) });
    for (const code of codes) {
      r.last().drop(code);
      await flush();
      if (seen.at(-1) !== 'closed') await r.fire();
    }
    expect([...new Set(seen)]).toEqual(statuses);
    expect(r.sockets.length).toBe(codes.length);
    expect(r.delays.length).toBe(retries);
  });

  it('an opened then dropped socket retries every 3 s without limit and pings once per open', async () => {
    const r = rig();
    const seen: string[] = [];
    r.socket.subscribe(5, { onStatus: (s) => seen.push(s) });
    for (let i = 0; i < 5; i++) {
      r.last().open();
      expect(r.last().sent).toEqual([JSON.stringify({ type: 'ping', t: 42 })]);
      r.last().drop(1006);
      await r.fire();
    }
    expect(r.delays).toEqual([3000, 3000, 3000, 3000, 3000]);
    expect(seen).not.toContain('closed');
    expect(r.last().url).toMatch(/\/ws\/channel\/5$/);
  });

  it('a constructor that throws counts as a never-opened attempt', async () => {
    const r = rig({ refuse: true });
    const seen: string[] = [];
    r.socket.subscribe(5, { onStatus: (s) => seen.push(s) });
    await r.fire();
    await r.fire();
    expect(seen.at(-1)).toBe('closed');
    expect(r.delays.length).toBe(2);
  });

  it('sends audio only with a slot 1..255, non-empty even PCM and an open socket', () => {
    const r = rig();
    r.socket.subscribe(5, {});
    const pcm = new Uint8Array([1, 2, 3, 4]).buffer;
    expect(r.socket.sendAudio(pcm, 3)).toBe(false); // not open yet
    r.last().open();
    const cases: Array<[ArrayBuffer, number, boolean]> = [
      [pcm, 0, false],
      [pcm, 256, false],
      [pcm, 1.5, false],
      [new Uint8Array([1, 2, 3]).buffer, 3, false],
      [new ArrayBuffer(0), 3, false],
      [pcm, 3, true],
    ];
    for (const [b, slot, ok] of cases)
      expect([slot, b.byteLength, r.socket.sendAudio(b, slot)]).toEqual([slot, b.byteLength, ok]);
    expect(sendTagged(r.socket, new Uint8Array([7, 9, 9]).buffer)).toBe(true);
    expect(sendTagged(r.socket, new Uint8Array([0, 9, 9]).buffer)).toBe(false);
    const frames = r
      .last()
      .sent.slice(1)
      .map((b) => [...new Uint8Array(b as ArrayBuffer)]);
    expect(frames).toEqual([
      [3, 1, 2, 3, 4],
      [7, 9, 9],
    ]);
  });
});

function visitRig() {
  const r = rig();
  const store = createAppStore({ restore: async () => null });
  store.getState().actions.auth.loginSuccess('tok', { id: 1001, nickname: '我' } as never);
  const channel = { id: 5, sect_id: 2, name: '大厅', kind: 'voice' as const, max_participants: 6 };
  const api = {
    channel: vi.fn(async () => ({
      channel,
      members: [
        { user_id: 1001, slot: 1 },
        { user_id: 1002, slot: 2 },
      ],
      messages: [{ id: 3, kind: 'user' }],
    })),
    messages: vi.fn(async () => [{ id: 4, kind: 'user', content: 'x' }]),
    sendMessage: vi.fn(async () => ({ id: 9 })),
    sectChannels: vi.fn(async () => ({
      sect: { sect_id: 2 },
      categories: [],
      channels: [channel],
      viewer: { can_manage: true, permissions: {} },
    })),
  };
  const mixers: SlotMixerOptions[] = [];
  const visit = createVisit({
    api: api as never,
    socket: r.socket,
    store: () => store,
    createMixer: (o) => (
      mixers.push(o),
      { pushFrame: () => true, resume: () => {}, dispose: () => {}, blocked: false }
    ),
  });
  const ch = () => store.getState().channel;
  const push = (m: unknown) => r.last().frame(m);
  return { r, store, api, visit, ch, push, mixers, toast: () => store.getState().ui.toastMessage };
}

describe('channel visit', () => {
  it('enters: mixer with max_participants slots, one catch-up per open, the sect taken from the channel', async () => {
    const v = visitRig();
    v.store.getState().actions.channel.setCurrentChannel(5);
    await v.visit.start(5);
    expect(v.mixers.map((m) => m.maxSlots)).toEqual([6]);
    expect(v.ch().currentSectId).toBe(2);
    v.r.last().open();
    await flush();
    expect(v.api.messages).toHaveBeenCalledWith(5, 3);
    expect([v.ch().connected, v.ch().messages.map((m) => m.id)]).toEqual([true, [3, 4]]);
    v.push({
      type: 'joined',
      slot: 2,
      members: [{ user_id: 1001, slot: 2 }],
      channel: { id: 5, kind: 'voice', max_participants: 8 },
    });
    expect([v.ch().mySlot, v.mixers.map((m) => m.maxSlots)]).toEqual([{ slot: 2 }, [6, 8]]);
  });

  it('a channel of another sect makes its own sect current', async () => {
    const v = visitRig();
    v.store.getState().actions.channel.setCurrentSectId(7);
    await v.visit.start(5);
    expect(v.ch().currentSectId).toBe(2);
  });

  it.each([
    [
      'muted for me, with reason and until',
      { user_id: 1001, muted: true, until: '2030-01-01T00:00:00Z', reason: '刷屏' },
      true,
      '2030-01-01T00:00:00Z',
      '你已被禁言：刷屏',
    ],
    ['muted for another member', { user_id: 1002, muted: true }, false, null, ''],
  ])('"muted" %s', async (_n, e, mine, until, notice) => {
    const v = visitRig();
    await v.visit.start(5);
    v.push({ type: 'muted', ...e });
    const members = v.ch().members;
    expect(members.find((m) => m.user_id === e.user_id)?.muted).toBe(true);
    expect([v.ch().muted, v.ch().mutedUntil, v.ch().moderationNotice]).toEqual([mine, until, notice]);
    if (mine) {
      v.push({ type: 'muted', user_id: 1001, muted: false });
      expect([v.ch().muted, v.ch().moderationNotice]).toEqual([false, '']);
    }
  });

  it.each([
    [{ type: 'kicked' }, LEAVE_TEXTS.kicked],
    [{ type: 'banned', detail: '违规 3 次' }, '违规 3 次'],
    [{ type: 'banned', detail: 'at /home/srv/app.py' }, LEAVE_TEXTS.banned],
    [{ type: 'error' }, LEAVE_TEXTS.error],
    [{ type: 'channel_closed' }, '频道已关闭'],
  ])('%o leaves with "%s" and resets the section', async (e, text) => {
    const v = visitRig();
    v.store.getState().actions.channel.setCurrentChannel(5);
    await v.visit.start(5);
    v.push(e);
    expect([v.toast(), v.ch().currentChannelId, v.visit.active()]).toEqual([text, null, false]);
  });

  it('"channel_closed" during my own deletion of this channel shows nothing', async () => {
    const v = visitRig();
    v.store.getState().actions.channel.setCurrentChannel(5);
    await v.visit.start(5);
    v.visit.setDeleting(true);
    v.push({ type: 'channel_closed' });
    expect([v.toast(), v.ch().currentChannelId, v.visit.active()]).toEqual(['', 5, true]);
  });

  it('a socket that ends ("closed") ends the visit with the retry text', async () => {
    const v = visitRig();
    await v.visit.start(5);
    v.r.last().drop(1008);
    await flush();
    expect([v.toast(), v.visit.active()]).toEqual([LEAVE_TEXTS.unreachable, false]);
  });

  it('a late catch-up of an ended visit is dropped', async () => {
    const v = visitRig();
    let release!: (m: unknown[]) => void;
    v.api.messages.mockImplementationOnce(() => new Promise((res) => (release = res as never)));
    await v.visit.start(5);
    v.r.last().open();
    v.visit.end();
    release([{ id: 50 }]);
    await flush();
    expect(v.ch().messages.map((m) => m.id)).toEqual([3]);
  });
});

describe('AI voice player', () => {
  let refuseNext = false;
  function player() {
    const audios: Array<AudioLike & { url: string; refuse: boolean }> = [];
    const states: Array<{ messageId: number | null; blocked: boolean }> = [];
    const p = createAiPlayer({
      origin: () => 'http://api.test',
      onState: (s) => states.push(s),
      createAudio: (url) => {
        const a = {
          url,
          refuse: refuseNext,
          onended: null,
          onerror: null,
          pause: () => {},
          play: () => (a.refuse ? Promise.reject(new Error('NotAllowedError')) : Promise.resolve()),
        } as (typeof audios)[number];
        refuseNext = false;
        audios.push(a);
        return a;
      },
    });
    return { p, audios, states };
  }
  const ai = (id: number, audio_url = `/a/${id}.mp3`) => ({ id, kind: 'ai', audio_url });

  it('plays only AI replies newer than the chat, in order, once each', () => {
    const { p, audios } = player();
    p.mount([ai(1)]);
    p.observe(
      [ai(1), ai(2), ai(3, 'https://cdn.test/3.mp3'), { id: 4, kind: 'user', audio_url: '/x' }, ai(5, '')],
      false,
    );
    p.observe([ai(2), ai(3)], false);
    expect(audios.map((a) => a.url)).toEqual(['http://api.test/a/2.mp3']);
    audios[0]!.onended!();
    expect(audios.map((a) => a.url)).toEqual(['http://api.test/a/2.mp3', 'https://cdn.test/3.mp3']);
    expect(p.play(ai(3, 'https://cdn.test/3.mp3'))).toBe(false); // already playing
  });

  it('a do-not-disturb channel does not play a new reply by itself; it plays by hand', () => {
    const { p, audios } = player();
    p.mount([]);
    p.observe([ai(7)], true);
    expect(audios).toEqual([]);
    expect(p.play(ai(7))).toBe(true);
    expect(audios.map((a) => a.url)).toEqual(['http://api.test/a/7.mp3']);
  });

  it('a refused start sets blocked and moves on to the next; a successful start clears it', async () => {
    const { p, audios, states } = player();
    p.mount([]);
    refuseNext = true;
    p.play(ai(1));
    p.play(ai(2));
    await flush();
    expect(audios.map((a) => a.url)).toEqual(['http://api.test/a/1.mp3', 'http://api.test/a/2.mp3']);
    expect(states).toContainEqual({ messageId: 2, blocked: true });
    expect(states.at(-1)).toEqual({ messageId: 2, blocked: false });
    p.stop();
    expect([p.playingId(), p.queued(), states.at(-1)]).toEqual([null, [], { messageId: null, blocked: false }]);
  });
});

describe('channel rules', () => {
  const now = Date.parse('2026-12-26T12:00:00Z');
  it.each([
    [now - 1000, '即将解除'],
    ['not a time', '即将解除'],
    [now + 30_000, '剩余 1 分钟'],
    [now + 59 * 60_000 + 1, '剩余 60 分钟'],
    [now + 60 * 60_000, '剩余 1 小时'],
    [now + 90 * 60_000, '剩余 2 小时'],
    [now + 24 * 3600_000, '剩余 1 天'],
    [now + 49 * 3600_000, '剩余 3 天'],
  ])('remaining silence until %s: %s', (until, text) => {
    expect(remainingSilence(until, now)).toBe(text);
  });

  it.each([
    [59_999, '刚刚'],
    [60_000, '1 分钟前'],
    [89_999, '1 分钟前'],
    [90_000, '2 分钟前'],
    [3_599_999, '60 分钟前'],
    [3_600_000, '1 小时前'],
    [5_399_999, '1 小时前'],
    [5_400_000, '2 小时前'],
    [30 * 3_600_000, '30 小时前'],
  ])('a demand %i ms old reads %s (rounded)', (age, text) => {
    expect(demandAge(new Date(now - age).toISOString(), now)).toBe(text);
  });
  it('an unreadable or future time reads 刚刚', () => {
    expect([demandAge('x', now), demandAge(new Date(now + 120_000).toISOString(), now)]).toEqual(['刚刚', '刚刚']);
  });

  it('silenced while muted with an end time, or with the mute notice showing', () => {
    expect(isSilenced({ muted: true, until: null, notice: '你已被禁言' })).toBe(true);
    expect(isSilenced({ muted: true, until: null, notice: '' })).toBe(false); // notice closed
    expect(isSilenced({ muted: true, until: now + 1, notice: '' })).toBe(true);
    expect(isSilenced({ muted: false, until: null, notice: '你已被禁言' })).toBe(false);
    expect(silencedHint({ muted: true, until: now + 120_000, notice: '' }, now)).toBe(
      '你已被禁言，剩余 2 分钟，暂时无法发言',
    );
  });

  it('tree groups: uncategorised first, categories in order, an unknown category under "其他", empty groups left out', () => {
    const groups = treeGroups(
      [
        { id: 3, name: '开黑' },
        { id: 4, name: '空' },
        { id: 1, name: '闲聊' },
      ],
      [
        { id: 10, category_id: 1 },
        { id: 11, category_id: 0 },
        { id: 12, category_id: 99 },
        { id: 13, category_id: 3 },
        { id: 14 },
      ],
    );
    expect(groups.map((g) => [g.name, g.channels.map((c) => c.id)])).toEqual([
      ['未分类', [11, 14]],
      ['开黑', [13]],
      ['闲聊', [10]],
      ['其他', [12]],
    ]);
  });

  it('the menu stays 8 px inside the right and bottom edges', () => {
    const win = { width: 800, height: 600 };
    expect(clampMenu(100, 100, 4, 1, win)).toEqual({ left: 100, top: 100 });
    const m = clampMenu(790, 590, 4, 1, win, 180);
    expect(m).toEqual({ left: 800 - 180 - 8, top: 600 - (4 * MENU_ITEM_HEIGHT + 1) - 8 });
    expect(clampMenu(-5, -5, 4, 0, win)).toEqual({ left: 8, top: 8 });
  });

  it('do-not-disturb list: unreadable storage counts as empty', () => {
    const of = (v: string | null) => readDnd({ getItem: () => v });
    expect([of(null), of('{bad'), of('{"a":1}'), of('[1,"x",3]')]).toEqual([[], [], [], [1, 3]]);
  });

  it('the game window holds the selected game', () => {
    expect(keepVisible(0, 4, 5)).toBe(2);
    expect(keepVisible(2, 0, 5)).toBe(0);
    expect(keepVisible(1, 2, 5)).toBe(1);
    expect(keepVisible(0, 1, 2)).toBe(0);
  });

  it.each([
    ['大厅', '1', true, false],
    ['大厅', '17', true, false],
    ['大厅', '2.5', true, false],
    ['   ', '6', true, false],
    ['a'.repeat(41), '6', true, false],
    ['大厅', '16', true, true],
    ['大厅', '', false, true],
  ])('settings %j limit %j (voice %s) valid: %s', (name, limit, voice, ok) => {
    expect(settingsValid(name, limit, voice)).toBe(ok);
  });

  it('management tabs follow the permissions, in order; log pages round up', () => {
    expect(permittedTabs({ view_logs: true }).map((t) => t.label)).toEqual(['管理日志']);
    expect(permittedTabs({ delete_channel: true, manage_info: true }).map((t) => t.key)).toEqual(['info', 'delete']);
    expect(permittedTabs({})).toEqual([]);
    expect([pageCount(45), pageCount(40), pageCount(0)]).toEqual([3, 2, 1]);
  });

  it.each([
    ['DEMAND_QUOTA_EXCEEDED', '', '同一频道同时只能有 1 条需求（全站最多 3 条）——等它结束或先关闭再发布'],
    ['DEMAND_INVALID', '游戏不存在', '游戏不存在'],
    ['DEMAND_INVALID', '发布需求失败 (422)', '需求内容不合法'],
    ['OTHER', '发布需求失败 (500)', '操作失败'],
  ])('demand error %s', (code, message, text) => {
    expect(demandError(new HttpError(message, 400, code))).toBe(text);
  });
});
