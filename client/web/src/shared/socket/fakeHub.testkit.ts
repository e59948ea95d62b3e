// An in-process socket hub for the areas' socket tests: sockets the test opens, closes and feeds by hand,
// and timers it fires by hand.

import { createSocketHub, type SocketLike, type Timers } from './socket';

export class FakeSocket implements SocketLike {
  binaryType = 'blob';
  readyState = 0;
  onopen: ((e: unknown) => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: ((e: unknown) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  closed = false;
  constructor(
    readonly url: string,
    readonly protocols: string[],
  ) {}
  send(): void {}
  close(): void {
    this.closed = true;
    this.readyState = 3;
  }
  open(): void {
    this.readyState = 1;
    this.onopen?.({});
  }
  /** The server closes it. */
  drop(code?: number): void {
    this.readyState = 3;
    this.onclose?.(code === undefined ? {} : { code });
  }
  frame(data: unknown): void {
    this.onmessage?.({ data: typeof data === 'string' ? data : JSON.stringify(data) });
  }
}

export function fakeHub() {
  const sockets: FakeSocket[] = [];
  const pending = new Map<number, { fn: () => void; ms: number }>();
  let next = 0;
  const timers: Timers = {
    set: (fn, ms) => (pending.set(++next, { fn, ms }), next),
    clear: (id) => pending.delete(id as number),
  };
  const hub = createSocketHub({
    timers,
    token: () => 'tok',
    onToken: () => () => {},
    tokenRejected: async () => false,
    createSocket: (u, p) => {
      const s = new FakeSocket(u, p);
      sockets.push(s);
      return s;
    },
  });
  return {
    hub,
    sockets,
    last: () => sockets[sockets.length - 1]!,
    delays: () => [...pending.values()].map((p) => p.ms),
    fire: () => {
      const due = [...pending.values()];
      pending.clear();
      for (const p of due) p.fn();
    },
  };
}
