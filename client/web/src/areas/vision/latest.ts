// Keeps only the newest of overlapping loads: each `run` supersedes the ones before it, whose
// answers are dropped.
//
//   const personas = latestOnly<Agent | null>();
//   personas.run(() => loadPersona(id), (p) => setContext(p));

export interface LatestOnly<T> {
  run(load: () => Promise<T>, apply: (value: T) => void): void;
  /** Drops the answer of any load in flight. */
  cancel(): void;
}

export function latestOnly<T>(): LatestOnly<T> {
  let serial = 0;
  return {
    run(load, apply) {
      const mine = ++serial;
      load().then(
        (v) => {
          if (mine === serial) apply(v);
        },
        () => {},
      );
    },
    cancel() {
      serial++;
    },
  };
}
