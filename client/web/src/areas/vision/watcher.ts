// The vision watcher of one chat stage: the platform session's snapshot kept fresh (1 s polling,
// a forced refresh on window focus, exponential back-off on failures), start and stop, and the
// own-key switch that costs nothing. Answers that arrive after a start, stop or disable are
// dropped by generations. `createVisionWatcher` takes its outside world as arguments; the stage
// uses `useVisionWatcher`.

import { useCallback, useEffect, useRef, useState } from 'react';
import { getVisionSession, rememberVisionActive, type VisionSnapshot } from './chatVision';
import { startVisionSession, stopVisionSession } from './session';

export const backoffMs = (failures: number): number => Math.min(1000 * 2 ** (failures - 1), 30_000);

export interface WatcherView {
  snapshot: VisionSnapshot | null;
  busy: boolean;
  byok: boolean;
  active: boolean;
}

export interface WatcherDeps {
  get: () => Promise<VisionSnapshot>;
  start: () => Promise<VisionSnapshot>;
  stop: () => Promise<VisionSnapshot>;
  now: () => number;
  onChange: (v: WatcherView) => void;
  onAutoClose: (s: VisionSnapshot) => void;
}

export interface VisionWatcherCore {
  view(): WatcherView;
  refresh(forced?: boolean): Promise<void>;
  start(): Promise<void>;
  stop(): Promise<void>;
  /** Switches the road; leaving the platform for an own source stops a running session. */
  setOwnKey(own: boolean): void;
  /** A new effect generation: answers in flight are dropped. */
  invalidate(): void;
  /** The time before which an unforced refresh is skipped. */
  nextAllowed(): number;
}

export function createVisionWatcher(deps: WatcherDeps): VisionWatcherCore {
  let snapshot: VisionSnapshot | null = null;
  let busy = false;
  let own = false;
  let ownActive = false;
  let prevActive = false;
  let inFlight = false;
  let failures = 0;
  let next = 0;
  let effectGen = 0;
  let mutationGen = 0;

  const view = (): WatcherView => ({ snapshot, busy, byok: own, active: own ? ownActive : snapshot?.active === true });
  const changed = () => deps.onChange(view());

  const take = (s: VisionSnapshot) => {
    snapshot = s;
    prevActive = s.active === true;
  };

  /** Turns the watch on or off: in place on an own source, else through the platform session. */
  const turn = async (on: boolean) => {
    if (own) {
      ownActive = on;
      changed();
      return;
    }
    mutationGen++;
    busy = true;
    changed();
    try {
      take(await (on ? deps.start() : deps.stop()));
    } finally {
      busy = false;
      changed();
    }
  };

  return {
    view,
    nextAllowed: () => next,
    async refresh(forced = false) {
      if (own || inFlight || (!forced && deps.now() < next)) return;
      inFlight = true;
      const e = effectGen;
      const m = mutationGen;
      try {
        const s = await deps.get();
        if (e !== effectGen || m !== mutationGen) return;
        failures = 0;
        next = 0;
        const closed = prevActive && s.active !== true && s.close_reason === 'insufficient';
        take(s);
        if (closed) deps.onAutoClose(s);
        changed();
      } catch {
        if (e !== effectGen || m !== mutationGen) return;
        failures++;
        next = deps.now() + backoffMs(failures);
      } finally {
        inFlight = false;
      }
    },
    start: () => turn(true),
    stop: () => turn(false),
    setOwnKey(next) {
      if (next === own) return;
      if (next && snapshot?.active) {
        mutationGen++;
        void deps.stop().then(take, () => {});
      }
      own = next;
      ownActive = false;
      changed();
    },
    invalidate() {
      effectGen++;
    },
  };
}

export interface VisionWatcher extends WatcherView {
  refresh(forced?: boolean): Promise<void>;
  start(): Promise<void>;
  stop(): Promise<void>;
}

/** The watcher of a chat stage; the page's vision cache follows its `active`. */
export function useVisionWatcher(
  enabled: boolean,
  ownKey: boolean,
  onAutoClose: (s: VisionSnapshot) => void,
): VisionWatcher {
  const latest = useRef(onAutoClose);
  latest.current = onAutoClose;
  const [view, setView] = useState<WatcherView>({ snapshot: null, busy: false, byok: ownKey, active: false });
  const core = useRef<VisionWatcherCore | null>(null);
  if (!core.current) {
    core.current = createVisionWatcher({
      get: getVisionSession,
      start: startVisionSession,
      stop: stopVisionSession,
      now: () => Date.now(),
      onChange: setView,
      onAutoClose: (s) => latest.current(s),
    });
    core.current.setOwnKey(ownKey);
  }
  const w = core.current;

  useEffect(() => w.setOwnKey(ownKey), [w, ownKey]);

  useEffect(() => {
    if (!enabled || ownKey) return;
    void w.refresh(true);
    const timer = setInterval(() => void w.refresh(false), 1000);
    const onFocus = () => void w.refresh(true);
    window.addEventListener('focus', onFocus);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', onFocus);
      w.invalidate();
    };
  }, [w, enabled, ownKey]);

  useEffect(() => rememberVisionActive(view.active), [view.active]);

  const refresh = useCallback((forced?: boolean) => w.refresh(forced), [w]);
  const start = useCallback(() => w.start(), [w]);
  const stop = useCallback(() => w.stop(), [w]);
  return { ...view, refresh, start, stop };
}
