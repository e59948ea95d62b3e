// Asynchronous page state in one place: a load's data, whether it runs and whether it failed.
//
//   const orders = useLoad(() => (open ? rechargeOrders(q) : null), [open, q], []);
//   orders.loading · orders.failed · orders.error · orders.data · orders.reload() · orders.set(f)
//   orders.more(() => rechargeOrders(next), (list, page) => [...list, ...page])
//
// Latest only: a newer load (a change of deps, a reload or a `more`) supersedes the one in flight, whose
// answer is dropped, and so is every answer after unmount. A load that returns null loads nothing
// (and drops the one in flight). With `wait`, a change of deps loads only once the deps stay
// unchanged that long. `useLatest` is the same rule for loads started by hand.
// Lint: give exhaustive-deps `additionalHooks: '^useLoad$'` so the deps at each call are checked.

import { useCallback, useEffect, useReducer, useRef, useState, type DependencyList } from 'react';
import { latestOnly, type LatestOnly } from './latest';

export { latestOnly, type LatestOnly } from './latest';

export interface LoadState<T> {
  data: T;
  loading: boolean;
  failed: boolean;
  /** What the last load threw, or null. */
  error: unknown;
}

export type LoadAction<T> =
  | { type: 'start'; reset: T | undefined; fresh: boolean }
  | { type: 'done'; data: T }
  | { type: 'fold'; fold: (data: T) => T }
  | { type: 'failed'; error: unknown }
  | { type: 'idle'; reset: T | undefined; fresh: boolean }
  | { type: 'set'; update: T | ((data: T) => T) };

export function loadReducer<T>(s: LoadState<T>, a: LoadAction<T>): LoadState<T> {
  switch (a.type) {
    case 'start':
      return { data: a.fresh ? (a.reset as T) : s.data, loading: true, failed: false, error: null };
    case 'done':
      return { data: a.data, loading: false, failed: false, error: null };
    case 'fold':
      return { data: a.fold(s.data), loading: false, failed: false, error: null };
    case 'failed':
      return { ...s, loading: false, failed: true, error: a.error };
    case 'idle':
      return { data: a.fresh ? (a.reset as T) : s.data, loading: false, failed: false, error: null };
    case 'set':
      return { ...s, data: typeof a.update === 'function' ? (a.update as (d: T) => T)(s.data) : a.update };
  }
}

export interface Loaded<T> extends LoadState<T> {
  /** Runs the load again, keeping the data until it answers; settles when it does. */
  reload(): Promise<void>;
  /** Changes the data in place (an edit the server already took). */
  set(update: T | ((data: T) => T)): void;
  /** Runs another load (a next page) through this state, its answer folded into the data kept. */
  more<A>(load: () => Promise<A>, fold: (data: T, answer: A) => T): Promise<void>;
}

interface Next<T> {
  load: () => Promise<unknown>;
  fold: (data: T, answer: unknown) => T;
}

export interface LoadOptions {
  /** A change of deps (to a load or to none) starts again from the initial data instead of keeping the last answer. */
  fresh?: boolean;
  /** A change of deps loads once they stay unchanged this many ms (the first load runs at once). */
  wait?: number;
}

export function useLoad<T>(load: () => Promise<T> | null, deps: DependencyList): Loaded<T | undefined>;
export function useLoad<T>(
  load: () => Promise<T> | null,
  deps: DependencyList,
  initial: T,
  options?: LoadOptions,
): Loaded<T>;
export function useLoad<T>(
  load: () => Promise<T> | null,
  deps: DependencyList,
  initial?: T,
  options: LoadOptions = {},
): Loaded<T | undefined> {
  const [first] = useState(() => initial);
  // Loading from the start: the first load runs in the effect after the first render.
  const [state, dispatch] = useReducer(loadReducer<T | undefined>, undefined, () => ({
    data: first,
    loading: true,
    failed: false,
    error: null,
  }));
  const serial = useRef(0);
  const run = useRef<(fresh: boolean, next?: Next<T | undefined>) => Promise<void>>(() => Promise.resolve());
  const fresh = options.fresh === true;
  const { wait } = options;
  const started = useRef(false);

  useEffect(() => {
    run.current = (fromStart, next) => {
      const mine = ++serial.current;
      let pending: Promise<unknown> | null;
      try {
        pending = next ? next.load() : load();
      } catch (e) {
        pending = Promise.reject(e);
      }
      if (pending === null) {
        dispatch({ type: 'idle', reset: first, fresh: fromStart });
        return Promise.resolve();
      }
      dispatch({ type: 'start', reset: first, fresh: fromStart });
      return pending.then(
        (answer) => {
          if (mine !== serial.current) return;
          if (next) dispatch({ type: 'fold', fold: (data) => next.fold(data, answer) });
          else dispatch({ type: 'done', data: answer as T });
        },
        (error: unknown) => {
          if (mine === serial.current) dispatch({ type: 'failed', error });
        },
      );
    };
    if (wait === undefined || !started.current) {
      started.current = true;
      void run.current(fresh);
      return;
    }
    // While it waits, the load in flight may still answer; the next run drops it.
    const t = setTimeout(() => void run.current(fresh), wait);
    return () => clearTimeout(t);
    // The caller's list: checked at each call through additionalHooks.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  // Unmounting drops the answer still in flight.
  useEffect(() => () => void serial.current++, []);

  const reload = useCallback(() => run.current(false), []);
  const set = useCallback(
    (update: T | undefined | ((data: T | undefined) => T | undefined)) => dispatch({ type: 'set', update }),
    [],
  );
  const more = useCallback(
    <A>(load: () => Promise<A>, fold: (data: T | undefined, answer: A) => T | undefined) =>
      run.current(false, { load, fold: fold as (data: T | undefined, answer: unknown) => T | undefined }),
    [],
  );
  return { ...state, reload, set, more };
}

/** `latestOnly` for one component: loads started by hand, whose answers stop at unmount. */
export function useLatest<T>(): LatestOnly<T> {
  const [loads] = useState(() => latestOnly<T>());
  useEffect(() => () => loads.cancel(), [loads]);
  return loads;
}
