// Test builds only: opens the probe page on "hall-probe-open".

import { useShell } from '../../platform';
import { usePageEvent } from '../../shared/events';

declare module '../../shared/events' {
  interface PageEventMap {
    'hall-probe-open': void;
  }
}
declare module '../../platform/services' {
  interface ServiceSlots {
    hallProbeOpener: 'signedIn';
  }
}

export default function HallProbeOpener() {
  const shell = useShell();
  usePageEvent('hall-probe-open', () => shell.navigate('hall-probe'));
  return null;
}
