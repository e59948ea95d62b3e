// The main window's play-time sampling: every 5 s (the first 500 ms after start) with the selected
// game while the AI-partner mode is on, an empty list otherwise; an empty list when the mode ends
// and when the window closes.

import { useEffect, useRef } from 'react';
import { useApp } from '../../shared/store';
import { samplePlaytime } from './playtime';

declare module '../../platform/services' {
  interface ServiceSlots {
    playtime: 'always';
  }
}

export const FIRST_SAMPLE_MS = 500;
export const SAMPLE_EVERY_MS = 5000;

export default function PlaytimeSampler() {
  const aiActive = useApp((s) => s.game.aiActive);
  const selectedGame = useApp((s) => s.game.selectedGame);
  const live = useRef({ on: aiActive, game: selectedGame });
  live.current = { on: aiActive, game: selectedGame };

  useEffect(() => {
    const sample = () => samplePlaytime(live.current.on ? [live.current.game] : []);
    let every: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      sample();
      every = setInterval(sample, SAMPLE_EVERY_MS);
    }, FIRST_SAMPLE_MS);
    const closing = () => samplePlaytime([]);
    window.addEventListener('pagehide', closing);
    return () => {
      clearTimeout(first);
      if (every) clearInterval(every);
      window.removeEventListener('pagehide', closing);
    };
  }, []);

  const wasOn = useRef(aiActive);
  useEffect(() => {
    if (wasOn.current && !aiActive) samplePlaytime([]);
    wasOn.current = aiActive;
  }, [aiActive]);

  return null;
}
