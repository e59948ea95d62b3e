// The page's one sample player, shared by cards and the profile view.

import { createContext, useContext, useEffect, useMemo, useSyncExternalStore, type ReactNode } from 'react';
import { appVolume } from '../../shared/boot';
import { apiOrigin } from '../../shared/session';
import { useFeatureFlags } from './widgets';
import { SamplePlayer, type PlayerState } from './samplePlayer';

const PlayerContext = createContext<SamplePlayer | null>(null);

export function SamplePlayerProvider({ children }: { children: ReactNode }) {
  const player = useMemo(() => new SamplePlayer({ volume: appVolume, origin: apiOrigin }), []);
  useEffect(() => () => player.dispose(), [player]);
  return <PlayerContext.Provider value={player}>{children}</PlayerContext.Provider>;
}

export function useSamplePlayer(): { player: SamplePlayer | null; state: PlayerState } {
  const player = useContext(PlayerContext);
  const empty = useMemo<PlayerState>(() => ({ playing: null, lengths: {} }), []);
  const state = useSyncExternalStore(player?.subscribe ?? (() => () => {}), player?.snapshot ?? (() => empty));
  return { player, state };
}

/** The round play/stop button over a card's picture; shown only with the `trial` flag on. */
export function SampleButton({ url }: { url: string | null }) {
  const flags = useFeatureFlags();
  const { player, state } = useSamplePlayer();
  if (!flags.trial || !url || !player) return null;
  const playing = state.playing === url;
  return (
    <button
      type="button"
      className="mk-sample-btn"
      aria-label={playing ? '停止试听' : '播放语音试听'}
      title={playing ? '停止试听' : '播放语音试听'}
      onClick={(e) => {
        e.stopPropagation();
        player.toggle(url);
      }}
      onKeyDown={(e) => e.stopPropagation()}
    >
      <i className={`fas ${playing ? 'fa-stop' : 'fa-play'}`} aria-hidden="true" />
    </button>
  );
}
