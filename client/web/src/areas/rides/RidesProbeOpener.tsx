// Test builds only: opens the rides probe page on "rides-probe-open".

import { useShell } from '../../platform';
import { usePageEvent } from '../../shared/events';

declare module '../../shared/events' {
  interface PageEventMap {
    'rides-probe-open': void;
  }
}
declare module '../../platform/services' {
  interface ServiceSlots {
    ridesProbeOpener: 'signedIn';
  }
}

export default function RidesProbeOpener() {
  const shell = useShell();
  usePageEvent('rides-probe-open', () => shell.navigate('rides-probe'));
  return null;
}
