// The partner socket service: "/ws/partner" while a user is signed in (the socket client reopens
// it 3 s after a close), and the chime armed for the window's first gesture.

import { useEffect } from 'react';
import { subscribeSocket } from '../../shared/socket';
import { useAppStore } from '../../shared/store';
import { armChime, disarmChime } from './chime';
import { createPartnerHandler } from './partnerSocket';

export default function PartnerSocket() {
  const store = useAppStore();
  useEffect(() => {
    armChime();
    const handle = createPartnerHandler({ store });
    const sub = subscribeSocket('/ws/partner', { onMessage: handle });
    return () => {
      sub.dispose();
      disarmChime();
    };
  }, [store]);
  return null;
}
