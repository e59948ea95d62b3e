// Test builds only: hands the browser tests the AI roads of the running bundle (window.__velqAi),
// so they drive real page code against the fake provider across origins.

import { useEffect } from 'react';
import * as ai from '../index';

declare module '../../../main/shell/services' {
  interface ServiceSlots {
    aiProbe: 'always';
  }
}

export default function AiProbe() {
  useEffect(() => {
    (window as unknown as { __velqAi?: typeof ai }).__velqAi = ai;
    return () => {
      delete (window as unknown as { __velqAi?: typeof ai }).__velqAi;
    };
  }, []);
  return null;
}
