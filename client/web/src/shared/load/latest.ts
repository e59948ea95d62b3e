// Keeps only the newest of overlapping loads: each `run` supersedes the ones before it, whose
// answers (and failures) are dropped.
//
//   const personas = latestOnly<Agent | null>();
//   personas.run(() => loadPersona(id), (p) => setContext(p));

export interface LatestOnly<T> {
  /** Settles when the load does; `apply` or `fail` runs only if no newer run or cancel came since. */
  run(load: () => Promise<T>, apply: (value: T) => void, fail?: (error: unknown) => void): Promise<void>;
  /** Drops the answer of any load in flight. */
  cancel(): void;
}

export function latestOnly<T>(): LatestOnly<T> {
  let serial = 0;
  return {
    run(load, apply, fail) {
      const mine = ++serial;
      let pending: Promise<T>;
      try {
        pending = load();
      } catch (e) {
        pending = Promise.reject(e);
      }
      return pending.then(
        (v) => {
          if (mine === serial) apply(v);
        },
        (e: unknown) => {
          if (mine === serial) fail?.(e);
        },
      );
    },
    cancel() {
      serial++;
    },
  };
}
