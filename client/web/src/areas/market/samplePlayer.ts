// The voice-sample player of a page: one sample at a time, at the application volume. A start the
// platform refuses without a user gesture waits for the next pointer or key press (once).
//
//   const player = new SamplePlayer({ volume: appVolume, origin: apiOrigin });
//   player.toggle(url); player.autoplay(url); player.probe(url); player.dispose();

import { resolveUrl } from '../../shared/format';
import type { PartnerProfile } from './types';

export interface PlayerDeps {
  volume: () => number;
  origin: () => string;
  makeAudio?: () => HTMLAudioElement;
  target?: Window;
}

export interface PlayerState {
  playing: string | null;
  lengths: Readonly<Record<string, number>>;
}

export class SamplePlayer {
  private audio: HTMLAudioElement | null = null;
  private state: PlayerState = { playing: null, lengths: {} };
  private listeners = new Set<() => void>();
  private cancelWait: (() => void) | null = null;
  private readonly deps: Required<PlayerDeps>;

  constructor(deps: PlayerDeps) {
    this.deps = { makeAudio: () => new Audio(), target: window, ...deps };
  }

  snapshot = (): PlayerState => this.state;
  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  private set(next: Partial<PlayerState>): void {
    this.state = { ...this.state, ...next };
    this.listeners.forEach((l) => l());
  }

  private resolve(url: string): string {
    return resolveUrl(url, this.deps.origin()) ?? url;
  }

  private record(url: string, seconds: number): void {
    if (!Number.isFinite(seconds) || seconds <= 0) return;
    const s = Math.max(1, Math.floor(seconds));
    if (this.state.lengths[url] !== s) this.set({ lengths: { ...this.state.lengths, [url]: s } });
  }

  private element(): HTMLAudioElement {
    if (!this.audio) {
      const a = this.deps.makeAudio();
      a.addEventListener('ended', () => this.set({ playing: null }));
      this.audio = a;
    }
    return this.audio;
  }

  /** Starts a URL; resolves false when the start was refused for want of a gesture. */
  private async start(url: string): Promise<boolean> {
    this.stopOnly();
    const a = this.element();
    a.src = this.resolve(url);
    a.volume = Math.max(0, Math.min(1, this.deps.volume()));
    a.onloadedmetadata = () => this.record(url, a.duration);
    this.set({ playing: url });
    try {
      await a.play();
      return true;
    } catch (e) {
      if (this.state.playing === url) this.set({ playing: null });
      return !(typeof e === 'object' && e !== null && (e as { name?: unknown }).name === 'NotAllowedError');
    }
  }

  private stopOnly(): void {
    this.cancelWait?.();
    this.cancelWait = null;
    if (this.audio) {
      this.audio.pause();
      this.audio.onloadedmetadata = null;
    }
  }

  stop(): void {
    this.stopOnly();
    if (this.state.playing !== null) this.set({ playing: null });
  }

  /** The same URL while playing stops; another one replaces the current sample. */
  toggle(url: string): void {
    if (this.state.playing === url) return this.stop();
    void this.start(url);
  }

  /** Plays unless the volume is 0; a refused start waits for the next gesture anywhere. */
  autoplay(url: string): void {
    if (this.deps.volume() <= 0) return;
    void this.start(url).then((started) => {
      if (started) return;
      const t = this.deps.target;
      const go = () => {
        off();
        this.cancelWait = null;
        if (this.deps.volume() > 0) void this.start(url);
      };
      const off = () => {
        t.removeEventListener('pointerdown', go, true);
        t.removeEventListener('keydown', go, true);
      };
      t.addEventListener('pointerdown', go, true);
      t.addEventListener('keydown', go, true);
      this.cancelWait = off;
    });
  }

  /** Loads only the metadata of a URL to learn its length. */
  probe(url: string): void {
    if (this.state.lengths[url]) return;
    const a = this.deps.makeAudio();
    a.preload = 'metadata';
    a.onloadedmetadata = () => {
      this.record(url, a.duration);
      a.removeAttribute('src');
    };
    a.src = this.resolve(url);
  }

  dispose(): void {
    this.stop();
    this.listeners.clear();
  }
}

/**
 * The sample of a partner for a game: the game's own category, else "通用", else the first sample
 * in the categories of the partner's games in order, then the other categories by name.
 */
export function sampleFor(p: PartnerProfile, game?: string | null): string | null {
  const byGame = p.voice_samples_by_game ?? {};
  const first = (cat: string): string | null => {
    const list = byGame[cat];
    if (!Array.isArray(list)) return null;
    return list.find((u) => typeof u === 'string' && u.trim() !== '') ?? null;
  };
  const order: string[] = [];
  if (game) order.push(game);
  order.push('通用');
  const games = Array.isArray(p.games) && p.games.length ? p.games : p.game ? [p.game] : [];
  order.push(...games);
  order.push(...Object.keys(byGame).sort());
  for (const cat of order) {
    const s = first(cat);
    if (s) return s;
  }
  return null;
}
