// The deadline countdown shared by the group, ride, quick-order and hall cards: whole seconds
// left (rounded up, never below 0) as hh:mm:ss, refreshed every second, class `urgent` at 300 s
// or less, `onExpire` called once when it reaches 0; a new deadline restarts it.
//
//   <DeadlineCountdown deadline={order.accept_deadline} onExpire={reload} />

import { useEffect, useRef, useState } from 'react';
import { clockHms, secondsUntil } from './time';

export const URGENT_SECONDS = 300;

export function DeadlineCountdown({
  deadline,
  onExpire,
  className = '',
}: {
  deadline: string | null | undefined;
  onExpire?: () => void;
  className?: string;
}) {
  const [left, setLeft] = useState(() => secondsUntil(deadline));
  const expire = useRef(onExpire);
  expire.current = onExpire;
  useEffect(() => {
    let fired = false;
    const tick = () => {
      const s = secondsUntil(deadline);
      setLeft(s);
      if (s === 0 && !fired) {
        fired = true;
        expire.current?.();
      }
    };
    tick();
    const id = window.setInterval(tick, 1000);
    return () => window.clearInterval(id);
  }, [deadline]);
  return (
    <span className={`deadline-countdown${left <= URGENT_SECONDS ? ' urgent' : ''}${className ? ` ${className}` : ''}`}>
      {clockHms(left)}
    </span>
  );
}
