// A module loaded on first use and kept, for the page view and the lazy dialogs. Its holder
// renders it as soon as it arrives: no Suspense, whose reveal React throttles after a fallback.
//
//   const mod = lazyModule(() => import('./Page').then((m) => m.default), { retry: false });
//   useLazyModule(mod, wanted);   // starts the load while wanted; renders again when it settles
//   mod.value · mod.failed · mod.error

import { useEffect, useReducer } from 'react';

export interface LazyModule<T> {
  readonly value: T | undefined;
  readonly failed: boolean;
  readonly error: unknown;
  /** Starts the load once; settles when it has loaded or failed. */
  load(): Promise<void>;
}

/** `retry`: a failure is forgotten, so the next `load()` tries again; otherwise it stays. */
export function lazyModule<T>(load: () => Promise<T>, { retry }: { retry: boolean }): LazyModule<T> {
  let pending: Promise<void> | null = null;
  const m = {
    value: undefined as T | undefined,
    failed: false,
    error: null as unknown,
    load(): Promise<void> {
      if (m.value !== undefined || m.failed) return Promise.resolve();
      pending ??= load().then(
        (v) => {
          m.value = v;
        },
        (error: unknown) => {
          if (retry) {
            pending = null;
          } else {
            m.failed = true;
            m.error = error;
          }
        },
      );
      return pending;
    },
  };
  return m;
}

/** Loads `mod` while `wanted` and it is missing, and renders the caller again once it settles. */
export function useLazyModule(mod: LazyModule<unknown> | undefined, wanted: boolean): void {
  const [, settled] = useReducer((n: number) => n + 1, 0);
  // Decided at render: the module may arrive (through another holder) before the effect runs,
  // and this holder must still render again then.
  const missing = !!mod && wanted && mod.value === undefined && !mod.failed;
  useEffect(() => {
    if (!missing || !mod) return;
    let current = true;
    void mod.load().then(() => {
      if (current) settled();
    });
    return () => {
      current = false;
    };
  }, [mod, missing]);
}
