// Back-end events ("velq-event", externally tagged JSON): a variant without data arrives as its
// name in text, a variant with data as { Name: data }.
//
//   const off = subscribeAppEvent<{ kills: number }>('GsiKdaUpdate', (d) => …);
//   useAppEvent('CloseConfirmRequested', () => setOpen(true));

import { useEffect, useRef, type DependencyList } from 'react';
import { listen } from '../bridge';

export const APP_EVENT = 'velq-event';

/** The callback's argument for one payload, or `miss` when the payload is another variant. */
export function matchAppEvent(variant: string, payload: unknown): { hit: true; data: unknown } | { hit: false } {
  if (typeof payload === 'string') return payload === variant ? { hit: true, data: undefined } : { hit: false };
  if (payload !== null && typeof payload === 'object' && Object.prototype.hasOwnProperty.call(payload, variant)) {
    return { hit: true, data: (payload as Record<string, unknown>)[variant] };
  }
  return { hit: false };
}

/** Listens for one variant; the returned function may run before the registration finished. */
export function subscribeAppEvent<T = void>(variant: string, callback: (data: T) => void): () => void {
  let off: (() => void) | null = null;
  let cancelled = false;
  try {
    listen<unknown>(APP_EVENT, (payload) => {
      if (cancelled) return;
      const m = matchAppEvent(variant, payload);
      if (m.hit) callback(m.data as T);
    }).then(
      (unlisten) => {
        if (cancelled) unlisten();
        else off = unlisten;
      },
      () => {},
    );
  } catch {
    // registration failures are ignored
  }
  return () => {
    cancelled = true;
    off?.();
    off = null;
  };
}

/** subscribeAppEvent bound to the component: the latest callback, renewed when deps change. */
export function useAppEvent<T = void>(variant: string, callback: (data: T) => void, deps: DependencyList = []): void {
  const latest = useRef(callback);
  latest.current = callback;
  useEffect(
    () => subscribeAppEvent<T>(variant, (d) => latest.current(d)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [variant, ...deps],
  );
}
