// `audio`: the application volume (0..1), kept in local storage as "audio_volume".

import { clamp01, named, type KeyValueStorage, type SectionContext } from './common';

export interface AudioState {
  volume: number;
}

export const VOLUME_KEY = 'audio_volume';
export const DEFAULT_VOLUME = 0.8;

export function loadVolume(storage: KeyValueStorage): number {
  const text = storage.getItem(VOLUME_KEY);
  if (text === null || text.trim() === '') return DEFAULT_VOLUME;
  const n = Number(text);
  return Number.isFinite(n) ? clamp01(n) : DEFAULT_VOLUME;
}

export const initialAudio = (storage: KeyValueStorage): AudioState => ({ volume: loadVolume(storage) });

export function audioActions({ patch, deps }: SectionContext) {
  return {
    setVolume: named('audio/setVolume', (volume: number) => {
      const v = Number.isFinite(volume) ? clamp01(volume) : DEFAULT_VOLUME;
      patch('audio', () => ({ volume: v }));
      deps.storage.setItem(VOLUME_KEY, String(v));
    }),
  };
}
