// A visit to one channel, owned by the channel page: enter (load, mixer, socket), follow the
// socket's events, catch up once per open, and leave (silently or with a text, which resets the
// section and shows the hall again). Every asynchronous result applies only while the visit is
// active and on the same channel. Deleting the current channel from this client sets the deleting
// flag, so its own "channel_closed" does not end the visit with a message.
//
//   const off = visit.onChange(render);
//   visit.start(12);          // a new visit (also the retry)
//   visit.end();              // channel changes or the page unmounts

import { pageStore } from '../../shared/boot';
import { filterDetail } from '../../shared/http';
import type { SocketStatus } from '../../shared/socket';
import type { AppStore } from '../../shared/store';
import { createSlotMixer, type SlotMixer, type SlotMixerOptions } from '../../shared/voice';
import * as api from './api';
import { channelSocket, type ChannelSocket } from './socket';
import type { Channel, ChannelEvent, Member, SectChannels } from './types';

export const LEAVE_TEXTS = Object.freeze({
  kicked: '你已被移出频道',
  banned: '你已被封禁',
  error: '无法进入频道',
  closed: '频道已关闭',
  unreachable: '无法进入频道，请稍后重试',
});
export const MUTE_NOTICE = '你已被禁言';

export interface VisitView {
  loading: boolean;
  error: string;
  channel: Channel | null;
  demandKey: number;
}

export interface VisitDeps {
  api: Pick<typeof api, 'channel' | 'messages' | 'sendMessage' | 'sectChannels'>;
  socket: ChannelSocket;
  store(): AppStore | null;
  createMixer(opts: SlotMixerOptions): SlotMixer;
}

const pageDeps = (): VisitDeps => ({ api, socket: channelSocket, store: pageStore, createMixer: createSlotMixer });
const isVoice = (c: Channel | null) => !!c && (c.kind ?? 'voice') === 'voice';
const errText = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

export function createVisit(over: Partial<VisitDeps> = {}) {
  const deps: VisitDeps = { ...pageDeps(), ...over };
  const st = () => deps.store()?.getState();
  const actions = () => st()?.actions.channel;
  const toast = (message: string) => st()?.actions.ui.showToast({ message, type: 'error' });

  let view: VisitView = { loading: false, error: '', channel: null, demandKey: 0 };
  const listeners = new Set<(v: VisitView) => void>();
  const set = (p: Partial<VisitView>) => {
    view = { ...view, ...p };
    listeners.forEach((l) => l(view));
  };

  let active = false;
  let gen = 0;
  let channelId: number | null = null;
  let deleting = false;
  let mixer: SlotMixer | null = null;
  let mixerSlots = 0;
  let off: (() => void) | null = null;
  let sending = false;
  let sectGen = 0;

  const current = (g: number) => active && g === gen;
  const members = (): Member[] => st()?.channel.members ?? [];
  const myUserId = (): number | null => {
    const id = st()?.auth.user?.id;
    return typeof id === 'number' ? id : null;
  };

  function disposeMixer(): void {
    mixer?.dispose();
    mixer = null;
    mixerSlots = 0;
  }

  function ensureMixer(c: Channel): void {
    if (!isVoice(c)) return disposeMixer();
    const slots = Math.max(1, Math.min(255, Math.floor(c.max_participants ?? 0) || 0));
    if (mixer && mixerSlots === slots) return;
    disposeMixer();
    mixerSlots = slots;
    mixer = deps.createMixer({
      maxSlots: slots,
      onSpeaking: (slot, speaking) => {
        const m = members().find((x) => x.slot === slot);
        if (m) actions()?.setSpeaking({ user_id: m.user_id, speaking });
      },
      onBlocked: (blocked) => actions()?.setAudioState({ messageId: st()?.channel.playingMessageId ?? null, blocked }),
    });
  }

  function stopFollowing(): void {
    off?.();
    off = null;
    disposeMixer();
  }

  /** Ends the visit; with a text, shows it; either way the section goes back to the hall. */
  function leave(text?: string): void {
    active = false;
    gen++;
    stopFollowing();
    if (text) toast(text);
    actions()?.resetChannel();
    channelId = null;
    set({ loading: false, error: '', channel: null });
  }

  async function catchUp(g: number, id: number): Promise<void> {
    const held = st()?.channel.messages ?? [];
    const after = held.reduce((m, x) => Math.max(m, x.id), 0);
    try {
      const list = await deps.api.messages(id, after);
      if (!current(g)) return;
      for (const m of list) if (typeof m?.id === 'number') actions()?.upsertMessage(m);
    } catch {
      /* the next open catches up again */
    }
  }

  function reloadChannel(g: number, id: number): void {
    deps.api.channel(id).then(
      (r) => {
        if (!current(g)) return;
        set({ channel: r.channel });
        ensureMixer(r.channel);
        const sect = st()?.channel.currentSectId;
        if (sect !== null && sect !== undefined) void loadSect(sect);
      },
      () => {},
    );
  }

  function onEvent(g: number, id: number, e: ChannelEvent): void {
    if (!current(g)) return;
    const a = actions();
    if (!a) return;
    switch (e.type) {
      case 'joined':
        if (typeof e.slot === 'number') a.setMySlot({ slot: e.slot });
        if (Array.isArray(e.members)) a.setMembers(e.members);
        if (e.channel && typeof e.channel === 'object') {
          set({ channel: e.channel });
          ensureMixer(e.channel);
        }
        break;
      case 'presence':
        if (Array.isArray(e.members)) a.setMembers(e.members);
        break;
      case 'message':
        if (e.message && typeof e.message.id === 'number') a.upsertMessage(e.message);
        break;
      case 'demand_created':
        set({ demandKey: view.demandKey + 1 });
        break;
      case 'speaking':
        if (typeof e.user_id === 'number') a.setSpeaking({ user_id: e.user_id, speaking: !!e.speaking });
        break;
      case 'muted': {
        if (typeof e.user_id !== 'number') break;
        const muted = !!e.muted;
        a.setMembers(members().map((m) => (m.user_id === e.user_id ? { ...m, muted } : m)));
        if (e.user_id !== myUserId()) break;
        a.setMuted({ muted, until: muted ? (e.until ?? null) : null });
        const reason = typeof e.reason === 'string' ? e.reason.trim() : '';
        if (muted) a.setModerationNotice(reason ? `${MUTE_NOTICE}：${reason}` : MUTE_NOTICE);
        else if ((st()?.channel.moderationNotice ?? '').startsWith(MUTE_NOTICE)) a.setModerationNotice('');
        break;
      }
      case 'kicked':
      case 'banned':
      case 'error':
        leave(filterDetail(e.detail) ?? LEAVE_TEXTS[e.type]);
        break;
      case 'ai_speaking':
        if (typeof e.message_id === 'number' && typeof e.audio_url === 'string')
          a.applyAISpeaking({ message_id: e.message_id, audio_url: e.audio_url });
        break;
      case 'channel_updated':
        reloadChannel(g, id);
        break;
      case 'channel_closed':
        if (deleting && channelId === id) break;
        leave(LEAVE_TEXTS.closed);
        break;
    }
  }

  function onStatus(g: number, id: number, s: SocketStatus): void {
    if (!current(g)) return;
    if (s === 'open') {
      actions()?.setConnected(true);
      void catchUp(g, id);
    } else if (s === 'closed') leave(LEAVE_TEXTS.unreachable);
    else actions()?.setConnected(false);
  }

  /** A new visit to the channel (a retry is a new visit too). */
  async function start(id: number): Promise<void> {
    stopFollowing();
    active = true;
    const g = ++gen;
    channelId = id;
    set({ loading: true, error: '', channel: null });
    let r: Awaited<ReturnType<typeof api.channel>>;
    try {
      r = await deps.api.channel(id);
    } catch (e) {
      if (current(g)) set({ loading: false, error: errText(e, '进入频道失败') });
      return;
    }
    if (!current(g)) return;
    const a = actions();
    a?.setMembers(r.members);
    a?.setMessages([...r.messages].sort((x, y) => x.id - y.id));
    deleting = false;
    set({ loading: false, channel: r.channel });
    ensureMixer(r.channel);
    // The channel's own sect becomes current when none is, or when another one is on screen (an
    // invitation or a search hit into another sect).
    const sect = st()?.channel.currentSectId;
    const own = typeof r.channel.sect_id === 'number' && r.channel.sect_id > 0 ? r.channel.sect_id : 0;
    if (sect === null || sect === undefined || (own > 0 && own !== sect)) a?.setCurrentSectId(own);
    off = deps.socket.subscribe(id, {
      onEvent: (e) => onEvent(g, id, e),
      onStatus: (s) => onStatus(g, id, s),
      onAudio: (b) => void mixer?.pushFrame(b),
    });
  }

  /** The visit ends (channel changes or the page unmounts). */
  function end(): void {
    active = false;
    gen++;
    stopFollowing();
    channelId = null;
    actions()?.setConnected(false);
  }

  /** Sends a chat text; one at a time. */
  async function send(text: string): Promise<boolean> {
    const content = text.trim();
    if (!content || sending || channelId === null) return false;
    sending = true;
    const g = gen;
    const id = channelId;
    try {
      const m = await deps.api.sendMessage(id, content);
      if (current(g) && channelId === id && m && typeof m.id === 'number') actions()?.upsertMessage(m);
      return true;
    } catch (e) {
      toast(errText(e, '发送失败'));
      return false;
    } finally {
      sending = false;
    }
  }

  function resumeAudio(): void {
    if (!mixer) return;
    mixer.resume();
    if (!mixer.blocked) actions()?.setAudioState({ messageId: st()?.channel.playingMessageId ?? null, blocked: false });
  }

  /** Loads a sect's channel list into the section; selects the first channel when the current one is not in it. */
  async function loadSect(sectId: number | string): Promise<boolean> {
    const g = ++sectGen;
    try {
      const r = await deps.api.sectChannels(sectId);
      if (g !== sectGen || st()?.channel.currentSectId !== sectId) return false;
      actions()?.setCurrentSect({
        sectId,
        club: r.sect,
        categories: r.categories,
        channels: r.channels,
        canManage: r.viewer.can_manage,
      });
      permissions = r.viewer.permissions;
      const cur = st()?.channel.currentChannelId ?? null;
      if (cur === null || !r.channels.some((c) => c.id === cur))
        actions()?.setCurrentChannel(r.channels[0]?.id ?? null);
      return true;
    } catch (e) {
      if (g === sectGen) toast(errText(e, '加载宗门频道失败'));
      return false;
    }
  }
  let permissions: SectChannels['viewer']['permissions'] = {};

  return {
    start,
    end,
    leave,
    send,
    resumeAudio,
    loadSect,
    /** Deleting the channel this client is in: its own "channel_closed" is not an eviction. */
    setDeleting(on: boolean): void {
      deleting = on;
    },
    view: () => view,
    permissions: () => permissions,
    onChange(fn: (v: VisitView) => void): () => void {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    active: () => active,
    channelId: () => channelId,
  };
}

export type Visit = ReturnType<typeof createVisit>;
