// The voice-hall client: one hall at a time. The session enters, follows (socket events,
// catch-up after every open) and leaves a hall, each step checked against a generation so a late
// reply of an old attempt neither installs itself nor leaves a hall the user is in. The host
// speech queue plays the hosts' replies one after another; voice mode plays the seats' live audio
// through the slot mixer; `sendAudio` carries the live microphone's bare PCM frames.
//
//   await hall.enter(12, 'AB12CD');        // false when a newer enter or leave overtook it
//   hall.voice.start(12);                  // while the room page shows
//   hall.leave();

import { appVolume, pageStore } from '../../shared/boot';
import { apiOrigin } from '../../shared/session';
import { subscribeSocket, type SocketHandlers, type SocketStatus } from '../../shared/socket';
import type { AppStore } from '../../shared/store';
import { createSlotMixer, type SlotMixer, type SlotMixerOptions } from '../../shared/voice';
import * as api from './api';
import type { Hall, HallEvent, HallMessage } from './types';

export const CATCH_UP_PAGES = 10;
export const CATCH_UP_LIMIT = 100;

export interface AudioLike {
  volume: number;
  currentTime: number;
  onended: (() => void) | null;
  onerror: (() => void) | null;
  play(): Promise<void>;
  pause(): void;
}

export interface HostAudioState {
  messageId: number | null;
  hostId: number | null;
  blocked: boolean;
}

interface SocketSub {
  send(data: unknown): boolean;
  dispose(): void;
}

export interface HallClientDeps {
  api: Pick<typeof api, 'enterHall' | 'leaveHall' | 'hallMessages' | 'hallDetail'>;
  subscribe(path: string, handlers: SocketHandlers<unknown>): SocketSub;
  store(): AppStore | null;
  createAudio(url: string): AudioLike;
  createMixer(opts: SlotMixerOptions): SlotMixer;
  origin(): string;
  volume(): number;
}

const pageDeps = (): HallClientDeps => ({
  api,
  subscribe: subscribeSocket,
  store: pageStore,
  createAudio: (url) => new Audio(url) as unknown as AudioLike,
  createMixer: createSlotMixer,
  origin: apiOrigin,
  volume: appVolume,
});

const hallPath = (id: number) => `/ws/hall/${api.hallId(id)}`;
const isAbsolute = (url: string) => /^[a-z][a-z0-9+.-]*:/i.test(url);

export function createHallClient(over: Partial<HallClientDeps> = {}) {
  const deps: HallClientDeps = { ...pageDeps(), ...over };
  const actions = () => deps.store()?.getState().actions.voiceHall;
  const toast = (message: string) => deps.store()?.getState().actions.ui.showToast({ message, type: 'error' });

  // ------------------------------------------------------------ host speech queue
  interface Item {
    url: string;
    messageId: number;
    hostId: number | null;
  }
  let items: Item[] = [];
  let playing: Item | null = null;
  let element: AudioLike | null = null;
  let blocked = false;
  let playGen = 0;
  let listener: ((s: HostAudioState) => void) | null = null;

  const publish = () => listener?.({ messageId: playing?.messageId ?? null, hostId: playing?.hostId ?? null, blocked });

  function stopElement(): void {
    const el = element;
    element = null;
    if (!el) return;
    el.onended = el.onerror = null;
    try {
      el.pause();
    } catch {
      /* already gone */
    }
  }

  function play(item: Item): void {
    const g = ++playGen;
    stopElement();
    const el = deps.createAudio(item.url);
    el.volume = deps.volume();
    el.onended = el.onerror = () => {
      if (g === playGen) advance();
    };
    element = el;
    publish();
    el.play().then(
      () => {
        if (g === playGen && blocked) {
          blocked = false;
          publish();
        }
      },
      (e: unknown) => {
        if (g !== playGen || (e as { name?: string } | null)?.name === 'AbortError') return;
        blocked = true;
        publish();
      },
    );
  }

  function advance(): void {
    stopElement();
    playing = items.shift() ?? null;
    blocked = false;
    if (playing) play(playing);
    else publish();
  }

  const queue = {
    enqueue(url: string, messageId: number, hostId: number | null): void {
      if (!url) return;
      const resolved = isAbsolute(url) ? url : deps.origin() + (url.startsWith('/') ? url : `/${url}`);
      items.push({ url: resolved, messageId, hostId });
      if (!playing) advance();
    },
    clear(): void {
      playGen++;
      items = [];
      stopElement();
      playing = null;
      blocked = false;
      publish();
    },
    retry(): void {
      if (!playing) return;
      blocked = false;
      play(playing);
    },
    setListener(fn: ((s: HostAudioState) => void) | null): void {
      listener = fn;
    },
  };

  // ------------------------------------------------------------ voice mode
  let mixer: SlotMixer | null = null;
  let voiceSub: SocketSub | null = null;
  let onSpeaking: ((seat: number, speaking: boolean) => void) | null = null;
  let onBlocked: ((blocked: boolean) => void) | null = null;
  let stopMic: (() => void) | null = null;

  const voice = {
    start(id: number): void {
      if (mixer) return;
      const m = deps.createMixer({
        maxSlots: 8,
        onSpeaking: (s, on) => onSpeaking?.(s, on),
        onBlocked: (b) => onBlocked?.(b),
        getVolume: deps.volume,
      });
      mixer = m;
      m.resume();
      voiceSub = deps.subscribe(hallPath(id), { onBinary: (b) => void m.pushFrame(b) });
    },
    stop(): void {
      voiceSub?.dispose();
      voiceSub = null;
      mixer?.dispose();
      mixer = null;
      onBlocked?.(false);
    },
    resume(): void {
      mixer?.resume();
    },
    setSpeakingListener(fn: ((seat: number, speaking: boolean) => void) | null): void {
      onSpeaking = fn;
    },
    setBlockedListener(fn: ((blocked: boolean) => void) | null): void {
      onBlocked = fn;
    },
  };

  function fullStop(): void {
    stopMic?.();
    voice.stop();
    onSpeaking = onBlocked = null;
  }

  // ------------------------------------------------------------ session
  let current: number | null = null;
  let entering: number | null = null;
  let generation = 0;
  let sub: SocketSub | null = null;
  let pendingLeave: Promise<void> | null = null;
  const codes = new Map<number, string>();

  function postLeave(id: number): void {
    const p: Promise<void> = deps.api
      .leaveHall(id)
      .catch(() => {})
      .then(() => {
        if (pendingLeave === p) pendingLeave = null;
      });
    pendingLeave = p;
  }

  function storeHall(hall: Hall): void {
    const a = actions();
    a?.setDetail(hall);
  }

  async function catchUp(gen: number, id: number): Promise<void> {
    try {
      const msgs = deps.store()?.getState().voiceHall.messages ?? [];
      let after = msgs.reduce((m, x) => Math.max(m, x.id), 0);
      for (let i = 0; i < CATCH_UP_PAGES; i++) {
        const page = await deps.api.hallMessages(id, after, CATCH_UP_LIMIT);
        if (gen !== generation) return;
        for (const m of page) actions()?.upsertMessage(m);
        if (page.length < CATCH_UP_LIMIT) break;
        after = page.reduce((m, x) => Math.max(m, x.id), after);
      }
      const hall = await deps.api.hallDetail(id);
      if (gen !== generation) return;
      storeHall(hall);
      actions()?.setSeats(hall.seats ?? []);
    } catch {
      /* the next open catches up again */
    }
  }

  function onEvent(gen: number, e: HallEvent): void {
    if (gen !== generation || !e || typeof e !== 'object') return;
    const a = actions();
    switch (e.type) {
      case 'message':
        if (e.message && typeof e.message.id === 'number') a?.upsertMessage(e.message);
        break;
      case 'host_speaking':
        a?.applyHostSpeaking({ message_id: e.message_id, audio_url: e.audio_url });
        queue.enqueue(e.audio_url, e.message_id, e.host_id ?? null);
        break;
      case 'presence':
        a?.setOnlineMembers(Array.isArray(e.members) ? e.members : []);
        break;
      case 'seats':
        a?.setSeats(Array.isArray(e.seats) ? e.seats : []);
        break;
      case 'hall_updated':
        if (current !== null)
          deps.api.hallDetail(current).then(
            (h) => {
              if (gen === generation) storeHall(h);
            },
            () => {},
          );
        break;
      case 'hall_closed':
        toast('语音厅已解散');
        leave();
        break;
      case 'kicked':
        toast('你已被移出该语音厅');
        leave();
        break;
    }
  }

  function leave(): void {
    generation++;
    entering = null;
    sub?.dispose();
    sub = null;
    queue.clear();
    fullStop();
    if (current !== null) {
      const id = current;
      current = null;
      postLeave(id);
    }
    actions()?.resetHall();
  }

  /** Enters the hall; true once in it, false when overtaken; a failure of the current attempt throws. */
  async function enter(idIn: number, code?: string): Promise<boolean> {
    const id = api.hallId(idIn);
    leave();
    const gen = ++generation;
    entering = id;
    const accessCode = code ?? codes.get(id) ?? '';
    const stale = () => {
      if (gen === generation || (current !== id && entering !== id)) postLeave(id);
    };
    if (pendingLeave) {
      await pendingLeave;
      if (gen !== generation) return false;
    }
    let hall: Hall;
    try {
      hall = await deps.api.enterHall(id, accessCode);
    } catch (e) {
      if (gen !== generation) return false;
      entering = null;
      throw e;
    }
    if (gen !== generation) {
      stale();
      return false;
    }
    let messages: HallMessage[];
    try {
      messages = await deps.api.hallMessages(id, 0);
    } catch (e) {
      stale();
      if (gen !== generation) return false;
      entering = null;
      throw e;
    }
    if (gen !== generation) {
      stale();
      return false;
    }
    if (accessCode) codes.set(id, accessCode);
    current = id;
    entering = null;
    const a = actions();
    storeHall(hall);
    a?.setMessages([...messages].sort((x, y) => x.id - y.id));
    a?.setOnlineMembers(hall.online_members ?? []);
    a?.setSeats(hall.seats ?? []);
    a?.setCurrentHallId(id);
    sub = deps.subscribe(hallPath(id), {
      onMessage: (m) => onEvent(gen, m as HallEvent),
      onStatus: (s: SocketStatus) => {
        if (gen !== generation) return;
        actions()?.setConnected(s === 'open');
        if (s === 'open') void catchUp(gen, id);
      },
    });
    return true;
  }

  return {
    enter,
    leave,
    currentHallId: () => current,
    generation: () => generation,
    queue,
    voice,
    /** Bare PCM on the hall socket; false when it is not open. */
    sendAudio(bytes: ArrayBuffer): boolean {
      return (voiceSub ?? sub)?.send(bytes) ?? false;
    },
    /** The live microphone registers its stop here, so leaving the hall stops it. */
    registerMicStop(fn: () => void): void {
      stopMic = fn;
    },
  };
}

export type HallClient = ReturnType<typeof createHallClient>;

/** The page's hall client. */
export const hall = createHallClient();
