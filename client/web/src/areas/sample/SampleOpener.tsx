// The sample service: while signed in, opens the sample page on "sample-open" with the event's
// note, and when the session ends leaves the number of openings in session storage.

import { useEffect, useRef } from 'react';
import { onSessionEnd } from '../../shared/boot';
import { usePageEvent } from '../../shared/events';
import { useShell } from '../../platform';
import { SAMPLE_CLEANUP_KEY, SAMPLE_OPEN } from './index';

export default function SampleOpener() {
  const shell = useShell();
  const openings = useRef(0);
  usePageEvent(SAMPLE_OPEN, (d) => {
    openings.current++;
    shell.navigate({ page: 'sample', params: { note: d.note } });
  });
  useEffect(
    () =>
      onSessionEnd(() => {
        try {
          sessionStorage.setItem(SAMPLE_CLEANUP_KEY, String(openings.current));
        } catch {
          // storage unavailable
        }
      }),
    [],
  );
  return null;
}
