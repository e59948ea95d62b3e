// The player of the channel AI agent's voice messages: one queue, played in order. A refused
// start (not an abort) sets the blocked flag and moves on to the next item; a successful start
// clears it. New AI replies after the chat mounted are queued by themselves unless the channel is
// in the do-not-disturb list; any AI message with audio can be queued by hand.

export interface AudioLike {
  onended: (() => void) | null;
  onerror: (() => void) | null;
  play(): Promise<void>;
  pause(): void;
}

export interface PlayerState {
  messageId: number | null;
  blocked: boolean;
}

export interface PlayerDeps {
  createAudio(url: string): AudioLike;
  origin(): string;
  onState(s: PlayerState): void;
}

interface Item {
  id: number;
  url: string;
}

const isAbsolute = (url: string) => /^[a-z][a-z0-9+.-]*:/i.test(url);

export function resolveAudio(url: string, origin: string): string {
  return isAbsolute(url) ? url : origin + (url.startsWith('/') ? url : `/${url}`);
}

export interface VoiceMessage {
  id: number;
  kind?: string;
  audio_url?: string;
}

export function createAiPlayer(deps: PlayerDeps) {
  let items: Item[] = [];
  let playing: Item | null = null;
  let element: AudioLike | null = null;
  let blocked = false;
  let gen = 0;
  let mark = Infinity; // the highest id present when the chat mounted
  const seen = new Set<number>();

  const publish = () => deps.onState({ messageId: playing?.id ?? null, blocked });

  function stopElement(): void {
    const el = element;
    element = null;
    if (!el) return;
    el.onended = el.onerror = null;
    try {
      el.pause();
    } catch {
      /* gone */
    }
  }

  function advance(): void {
    stopElement();
    playing = items.shift() ?? null;
    if (!playing) return publish();
    const g = ++gen;
    const el = deps.createAudio(playing.url);
    element = el;
    el.onended = el.onerror = () => {
      if (g === gen) advance();
    };
    publish();
    el.play().then(
      () => {
        if (g === gen && blocked) {
          blocked = false;
          publish();
        }
      },
      (e: unknown) => {
        if (g !== gen || (e as { name?: string } | null)?.name === 'AbortError') return;
        blocked = true;
        advance();
      },
    );
  }

  function enqueue(m: VoiceMessage): boolean {
    if (m.kind !== 'ai' || !m.audio_url) return false;
    if (playing?.id === m.id || items.some((i) => i.id === m.id)) return false;
    seen.add(m.id);
    items.push({ id: m.id, url: resolveAudio(m.audio_url, deps.origin()) });
    if (!playing) advance();
    return true;
  }

  return {
    /** The chat mounted with these messages: only later ones play by themselves. */
    mount(messages: readonly VoiceMessage[]): void {
      mark = messages.reduce((m, x) => Math.max(m, x.id), 0);
    },
    /** Looks at the current messages; new AI replies with audio are queued unless `quiet`. */
    observe(messages: readonly VoiceMessage[], quiet: boolean): void {
      for (const m of messages) {
        if (m.id <= mark || m.kind !== 'ai' || !m.audio_url || seen.has(m.id)) continue;
        seen.add(m.id);
        if (!quiet) enqueue(m);
      }
    },
    /** Queues a message by hand (the "播放" button). */
    play: enqueue,
    /** Empties the queue and pauses the current element (the chat unmounted). */
    stop(): void {
      gen++;
      items = [];
      stopElement();
      playing = null;
      mark = Infinity;
      seen.clear();
      publish();
    },
    playingId: () => playing?.id ?? null,
    queued: () => items.map((i) => i.id),
  };
}

export type AiPlayer = ReturnType<typeof createAiPlayer>;
