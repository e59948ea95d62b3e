// Small page helpers: the toast, the unmount guard and the request counter of a list.

import { useCallback, useEffect, useRef } from 'react';
import { useApp } from '../../shared/store';

export type Toast = (message: string, type?: 'info' | 'success' | 'error') => void;

export function useToast(): Toast {
  const show = useApp((s) => s.actions.ui.showToast);
  return useCallback((message, type = 'info') => show({ message, type }), [show]);
}

/** False once the component has unmounted. */
export function useAlive(): () => boolean {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return useCallback(() => alive.current, []);
}

/** A request counter: `next()` starts a request and returns the check that it is still the newest. */
export function useLatest(): () => () => boolean {
  const alive = useAlive();
  const seq = useRef(0);
  return useCallback(() => {
    const id = ++seq.current;
    return () => alive() && id === seq.current;
  }, [alive]);
}
