// Test builds only: records the key of every utterance the speech player starts
// (window.__velqSpeechKeys), so the browser tests can tell which line was spoken.

import { useEffect } from 'react';
import { currentSpeechKey, onSpeechState } from '../index';

declare module '../../../platform/services' {
  interface ServiceSlots {
    speechProbe: 'always';
  }
}

export default function SpeechProbe() {
  useEffect(() => {
    const w = window as unknown as { __velqSpeechKeys?: string[] };
    const keys: string[] = (w.__velqSpeechKeys = []);
    const off = onSpeechState(() => {
      const key = currentSpeechKey();
      if (key && keys[keys.length - 1] !== key) keys.push(key);
    });
    return () => {
      off();
      delete w.__velqSpeechKeys;
    };
  }, []);
  return null;
}
