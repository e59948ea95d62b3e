// Test builds only: hands the browser tests the AI roads of the running bundle (window.__velqAi),
// so they drive real page code against the fake provider across origins, and records the key of
// every utterance the speech player starts (window.__velqSpeechKeys).

import { useEffect } from 'react';
import * as ai from '../index';
import { currentSpeechKey, onSpeechState } from '../../speech';

declare module '../../../main/shell/services' {
  interface ServiceSlots {
    aiProbe: 'always';
  }
}

export default function AiProbe() {
  useEffect(() => {
    const w = window as unknown as { __velqAi?: typeof ai; __velqSpeechKeys?: string[] };
    w.__velqAi = ai;
    const keys: string[] = (w.__velqSpeechKeys = []);
    const off = onSpeechState(() => {
      const key = currentSpeechKey();
      if (key && keys[keys.length - 1] !== key) keys.push(key);
    });
    return () => {
      off();
      delete w.__velqAi;
      delete w.__velqSpeechKeys;
    };
  }, []);
  return null;
}
