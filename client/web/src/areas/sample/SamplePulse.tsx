// The sample service: counts the sample page's pings while signed in and, when the session ends,
// stores the last count (so a test can see the cleanup ran).

import { useEffect, useRef, useState } from 'react';
import { onSessionEnd } from '../../shared/boot';
import { usePageEvent } from '../../shared/events';
import { SAMPLE_CLEANUP_KEY, SAMPLE_PING } from './index';

export default function SamplePulse() {
  const [count, setCount] = useState(0);
  const last = useRef(0);
  usePageEvent(SAMPLE_PING, (d) => {
    last.current = d.count;
    setCount(d.count);
  });
  useEffect(
    () =>
      onSessionEnd(() => {
        try {
          sessionStorage.setItem(SAMPLE_CLEANUP_KEY, String(last.current));
        } catch {
          // storage unavailable
        }
      }),
    [],
  );
  return <output data-testid="sample-pulse" data-count={count} hidden />;
}
