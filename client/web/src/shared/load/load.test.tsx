import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useLatest, useLoad, type Loaded } from './index';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

interface Deferred<T> {
  promise: Promise<T>;
  resolve(v: T): void;
  reject(e: unknown): void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

let root: Root;
let host: HTMLDivElement;
let seen: Loaded<string>;
/** Each load the hook starts, keyed by its deps' key, in order. */
let started: { key: string; d: Deferred<string> }[];

function Probe({ k, fresh, wait }: { k: string | null; fresh?: boolean; wait?: number }) {
  seen = useLoad(
    () => {
      if (k === null) return null;
      const d = deferred<string>();
      started.push({ key: k, d });
      return d.promise;
    },
    [k],
    'none',
    { fresh, wait },
  );
  return null;
}

function nth(i: number): Deferred<string> {
  const s = started[i];
  if (!s) throw new Error(`load ${i} never started`);
  return s.d;
}
const settle = () => act(async () => {});

beforeEach(() => {
  started = [];
  host = document.createElement('div');
  root = createRoot(host);
});
afterEach(() => act(() => root.unmount()));

describe('useLoad', () => {
  it('holds loading, then the data, in one state', async () => {
    act(() => root.render(<Probe k="a" />));
    expect(seen).toMatchObject({ data: 'none', loading: true, failed: false });
    nth(0).resolve('A');
    await settle();
    expect(seen).toMatchObject({ data: 'A', loading: false, failed: false, error: null });
  });

  it('drops an older load that answers after a newer one started', async () => {
    act(() => root.render(<Probe k="a" />));
    act(() => root.render(<Probe k="b" />));
    nth(1).resolve('B');
    await settle();
    nth(0).resolve('A');
    await settle();
    expect(seen.data).toBe('B');
    // A late failure of the superseded load does not mark the state failed either.
    act(() => root.render(<Probe k="c" />));
    act(() => void seen.reload());
    nth(2).reject(new Error('old'));
    nth(3).resolve('C');
    await settle();
    expect(seen).toMatchObject({ data: 'C', failed: false });
  });

  it('keeps the last data while a change of deps loads or loads nothing, unless fresh', async () => {
    act(() => root.render(<Probe k="a" />));
    nth(0).resolve('A');
    await settle();
    act(() => root.render(<Probe k="b" />));
    expect(seen).toMatchObject({ data: 'A', loading: true });
    act(() => root.render(<Probe k="c" fresh />));
    expect(seen).toMatchObject({ data: 'none', loading: true });
    nth(2).resolve('C');
    await settle();
    act(() => root.render(<Probe k={null} />));
    expect(seen).toMatchObject({ data: 'C', loading: false });
    act(() => root.render(<Probe k="d" />));
    act(() => root.render(<Probe k={null} fresh />));
    expect(seen).toMatchObject({ data: 'none', loading: false });
    nth(3).resolve('D');
    await settle();
    expect(seen.data).toBe('none');
  });

  it('records a failure with its error and clears it on a reload that succeeds', async () => {
    const boom = new Error('boom');
    act(() => root.render(<Probe k="a" />));
    nth(0).reject(boom);
    await settle();
    expect(seen).toMatchObject({ data: 'none', loading: false, failed: true, error: boom });
    let reloaded = false;
    act(() => void seen.reload().then(() => (reloaded = true)));
    expect(started).toHaveLength(2);
    expect(seen).toMatchObject({ loading: true, failed: false, error: null });
    nth(1).resolve('A');
    await settle();
    expect(reloaded).toBe(true);
    expect(seen).toMatchObject({ data: 'A', failed: false });
    act(() => seen.set((d) => d + '!'));
    expect(seen.data).toBe('A!');
  });

  it('with wait, loads the first deps at once and a later change once it holds', async () => {
    vi.useFakeTimers();
    try {
      act(() => root.render(<Probe k="a" wait={300} />));
      expect(started.map((s) => s.key)).toEqual(['a']);
      act(() => root.render(<Probe k="b" wait={300} />));
      act(() => vi.advanceTimersByTime(299));
      act(() => root.render(<Probe k="a" wait={300} />));
      // The load in flight still answers while the change waits.
      nth(0).resolve('A');
      await settle();
      expect(seen).toMatchObject({ data: 'A', loading: false });
      act(() => vi.advanceTimersByTime(299));
      expect(started).toHaveLength(1);
      act(() => vi.advanceTimersByTime(1));
      // Back at the first deps is still a change: it loads again.
      expect(started.map((s) => s.key)).toEqual(['a', 'a']);
      expect(seen.loading).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it('folds a next page into the data kept, and drops one a newer load overtook', async () => {
    act(() => root.render(<Probe k="a" />));
    nth(0).resolve('A');
    await settle();
    const next = () => deferred<string>();
    const [b, c, d] = [next(), next(), next()];
    const fold = (data: string, page: string) => data + page;
    act(() => void seen.more(() => b.promise, fold));
    expect(seen).toMatchObject({ data: 'A', loading: true });
    b.resolve('B');
    await settle();
    expect(seen).toMatchObject({ data: 'AB', loading: false });
    act(() => void seen.more(() => c.promise, fold));
    act(() => void seen.reload());
    nth(1).resolve('R');
    c.resolve('C');
    await settle();
    expect(seen.data).toBe('R');
    const boom = new Error('page');
    act(() => void seen.more(() => d.promise, fold));
    d.reject(boom);
    await settle();
    expect(seen).toMatchObject({ data: 'R', loading: false, failed: true, error: boom });
  });
});

// Inside useLoad an answer after unmount reaches no one; a hand-started load's callback would.
describe('useLatest', () => {
  it('applies the newest run only and nothing after unmount', async () => {
    const applied: string[] = [];
    const failed: unknown[] = [];
    let run!: (d: Deferred<string>) => void;
    function Hand() {
      const loads = useLatest<string>();
      run = (d) =>
        void loads.run(
          () => d.promise,
          (v) => applied.push(v),
          (e) => failed.push(e),
        );
      return null;
    }
    act(() => root.render(<Hand />));
    const [a, b, c] = [deferred<string>(), deferred<string>(), deferred<string>()];
    run(a);
    run(b);
    a.reject(new Error('a'));
    b.resolve('b');
    await settle();
    expect([applied, failed]).toEqual([['b'], []]);
    run(c);
    act(() => root.unmount());
    c.resolve('c');
    await settle();
    expect(applied).toEqual(['b']);
    root = createRoot(host);
  });
});
