// The support unread counter of a signed-in session: counts at once, every 60 s and whenever
// "velq-support-unread-changed" arrives without a number.

import { useEffect } from 'react';
import { on } from '../../shared/events';
import { recountUnread, UNREAD_POLL_MS } from './unread';

export default function SupportUnreadCounter() {
  useEffect(() => {
    const count = () => void recountUnread().catch(() => {});
    count();
    const t = setInterval(count, UNREAD_POLL_MS);
    const off = on('velq-support-unread-changed', (n) => {
      if (typeof n !== 'number') count();
    });
    return () => {
      clearInterval(t);
      off();
    };
  }, []);
  return null;
}
