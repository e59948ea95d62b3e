// Test builds only: hands the browser tests the AI roads of the running bundle (window.__velqAi),
// so they drive real page code against the fake provider across origins.

import { useEffect } from 'react';
import * as ai from '../index';

declare module '../../../platform/services' {
  interface ServiceSlots {
    aiProbe: 'always';
  }
}

export default function AiProbe() {
  useEffect(() => {
    const w = window as unknown as { __velqAi?: typeof ai };
    w.__velqAi = ai;
    return () => {
      delete w.__velqAi;
    };
  }, []);
  return null;
}
