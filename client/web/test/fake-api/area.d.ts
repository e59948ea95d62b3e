// Types of an area's fake-API module (src/areas/<area>/fixtures/api.mjs), for a `.d.mts` beside it
// or JSDoc in it:
//
//   /** @type {import('../../../../test/fake-api/area').Routes<OrdersState>} */
//   export const routes = { 'GET /api/v1/orders/:id': ({ params, state }) => ({ body: state.orders[0] }) };

export interface Reply {
  status?: number;
  /** An object goes as JSON; a Buffer as the raw bytes with `type` as its Content-Type. */
  body?: unknown;
  /** A file reply: sent as it is with `headers` (Content-Type, Content-Disposition). */
  raw?: Buffer | Uint8Array | string;
  headers?: Record<string, string>;
}

/** An object goes as JSON text, a Buffer or Uint8Array as a binary frame. */
export type Push = (path: string, message: unknown, opts?: { userId?: number }) => number;

export interface AreaContext<S = Record<string, unknown>> {
  /** This area's state (from `seed`, or the saved state of a local run); change it in place. */
  state: S;
  /** Another area's state, for data two areas serve together (e.g. the partner's orders). */
  areaState(name: string): Record<string, unknown> | undefined;
  /** Another area's exported `handlers[key]`, run over that area's state with the given request parts. */
  areaHandler(name: string, key: string): ((req: Record<string, unknown>) => Reply) | null;
  users: Array<Record<string, unknown> & { id: number; phone: string }>;
  publicUser(user: Record<string, unknown>): Record<string, unknown>;
  error(status: number, detail: string, code?: string): Reply;
  push: Push;
  /** The shared world: balances, one ledger, order numbers, the chat quota, timed events (world.mjs). */
  world: World;
  /** Runs this area's `events[kind]` once `delayMs` have passed on the fake's clock. */
  schedule(kind: string, delayMs: number, data?: Record<string, unknown>): number;
}

type UserRecord = Record<string, unknown> & { id: number; stone_balance?: number };
export interface LedgerExtra {
  reason?: string;
  remark?: string;
  ref_type?: string;
  ref_id?: number | null;
  ref_summary?: unknown;
}
export interface World {
  now(): number;
  iso(): string;
  user(id: number): UserRecord | null;
  /** False (nothing taken, nothing written) when the balance is short. */
  debit(user: UserRecord, amount: number, extra?: LedgerExtra): boolean;
  credit(user: UserRecord, amount: number, extra?: LedgerExtra): number;
  recordCoins(user: UserRecord, reason: string, delta: number, balanceAfter: number, extra?: LedgerExtra): unknown;
  ledgerOf(userId: number, currency?: 'stone' | 'coin'): Array<Record<string, unknown>>;
  nextOrderId(): number;
  quota(user: UserRecord): Record<string, unknown>;
  useWords(user: UserRecord, words: number): Record<string, unknown>;
}

/** What an area does on its own at a scheduled moment: its context with the event's data. */
export type Events<S = Record<string, unknown>> = Record<
  string,
  (ctx: AreaContext<S> & { data: Record<string, unknown>; user: UserRecord | null }) => void
>;

export interface RouteRequest<S = Record<string, unknown>> extends AreaContext<S> {
  method: string;
  path: string;
  params: Record<string, string>;
  query: Record<string, string>;
  /** Parsed JSON ({} when empty); a multipart form is { fields, files }. */
  body: Record<string, unknown>;
  /** The signed-in user (null only on open routes). */
  user: (Record<string, unknown> & { id: number }) | null;
  token: string | undefined;
}

export type Routes<S = Record<string, unknown>> = Record<string, (req: RouteRequest<S>) => Reply | undefined>;

export interface SocketConn {
  path: string;
  params: Record<string, string>;
  query: Record<string, string>;
  userId: number;
  send(message: unknown): void;
  close(code?: number, reason?: string): void;
}

export interface SocketContext<S = Record<string, unknown>> extends AreaContext<S> {
  params: Record<string, string>;
  query: Record<string, string>;
  user: (Record<string, unknown> & { id: number }) | null;
}

export interface SocketHandlers<S = Record<string, unknown>> {
  /** Decides before the upgrade; false refuses it (403), so the client's socket never opens. */
  accept?(ctx: SocketContext<S> & { userId: number }): boolean;
  open?(conn: SocketConn, ctx: SocketContext<S>): void;
  /** data: parsed JSON, a text that is not JSON, or a Buffer for a binary frame. */
  message?(conn: SocketConn, data: unknown, ctx: SocketContext<S>): void;
  close?(conn: SocketConn, ctx: SocketContext<S>): void;
}

export interface AreaModule<S = Record<string, unknown>> {
  seed?(name: string): S;
  routes?: Routes<S>;
  open?: string[];
  sockets?: Record<string, SocketHandlers<S>>;
  handlers?: Record<string, (req: RouteRequest<S>) => unknown>;
  events?: Events<S>;
}
