// The hall session's application-wide part, mounted while signed in: the end of the session
// (logout, expiry) leaves the hall, and "voice-hall-open" shows the voice-hall section.

import { useEffect } from 'react';
import { useShell } from '../../platform';
import { onSessionEnd } from '../../shared/boot';
import { usePageEvent } from '../../shared/events';
import { hall } from './client';

declare module '../../shared/events' {
  interface PageEventMap {
    /** Shows the voice-hall section. */
    'voice-hall-open': void;
  }
}
declare module '../../platform/services' {
  interface ServiceSlots {
    voiceHallSession: 'signedIn';
  }
}

export default function HallSession() {
  const shell = useShell();
  usePageEvent('voice-hall-open', () => shell.navigate('voiceHall'));
  useEffect(() => onSessionEnd(() => hall.leave()), []);
  return null;
}
