// Back-end events ("velq-event", externally tagged JSON): a variant without data arrives as its
// name in text, a variant with data as { Name: data }. Names and data types come from the
// generated event map (generated/events.ts), so a wrong name or data type fails tsc.
//
//   const off = subscribeAppEvent('GsiKdaUpdate', (d) => d.kills);   // d: GsiKdaUpdate
//   subscribeAppEvent<Partial<GsiKdaUpdate>>('GsiKdaUpdate', …);     // a wider type the data fits
//   useAppEvent('CloseConfirmRequested', () => setOpen(true));

import { useEffect, useRef, type DependencyList } from 'react';
import type { AppEventName, AppEvents } from '../../generated/events';
import { listen } from '../bridge';

export type { AppEventName, AppEvents } from '../../generated/events';

/** The events whose data a callback taking T accepts. */
export type AppEventAccepting<T> = { [K in AppEventName]: [AppEvents[K]] extends [T] ? K : never }[AppEventName];

/** One "velq-event" payload: a name alone or { Name: data }. */
export type AppEventPayload = {
  [K in AppEventName]: AppEvents[K] extends undefined ? K : { [P in K]: AppEvents[K] };
}[AppEventName];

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
export function subscribeAppEvent<K extends AppEventName>(
  variant: K,
  callback: (data: AppEvents[K]) => void,
): () => void;
/** As above with the callback's type given: only events whose data fits it are accepted. */
export function subscribeAppEvent<T>(variant: AppEventAccepting<T>, callback: (data: T) => void): () => void;
export function subscribeAppEvent(variant: AppEventName, callback: (data: never) => void): () => void {
  let off: (() => void) | null = null;
  let cancelled = false;
  try {
    listen<unknown>(APP_EVENT, (payload) => {
      if (cancelled) return;
      const m = matchAppEvent(variant, payload);
      if (m.hit) callback(m.data as never);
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
export function useAppEvent<K extends AppEventName>(
  variant: K,
  callback: (data: AppEvents[K]) => void,
  deps?: DependencyList,
): void;
export function useAppEvent<T>(variant: AppEventAccepting<T>, callback: (data: T) => void, deps?: DependencyList): void;
export function useAppEvent(variant: AppEventName, callback: (data: never) => void, deps: DependencyList = []): void {
  const latest = useRef(callback);
  latest.current = callback;
  useEffect(
    () => subscribeAppEvent<never>(variant as AppEventAccepting<never>, (d) => latest.current(d)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [variant, ...deps],
  );
}
