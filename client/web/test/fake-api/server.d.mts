// Types of the fake API server (server.mjs).
import type { StateFile } from './state.mjs';
import type { Clock, FullWorld } from './world.mjs';

/**
 * An area module as the server takes it: its exports (an `AreaModule` of area.d.ts over the area's
 * own state) with the area's name. The server checks their shape at start (areas.mjs).
 */
export interface NamedArea {
  name: string;
  seed?(name: string): unknown;
  routes?: object;
  open?: readonly string[];
  sockets?: object;
  handlers?: object;
  events?: object;
}

export interface FakeApiOptions {
  port?: number;
  host?: string;
  seedName?: 'demo' | 'test' | 'empty';
  /** Default: every area module found under src/areas. */
  areas?: NamedArea[];
  /** A path, or a file opened by stateFileIn; null keeps the state in memory. */
  stateFile?: string | StateFile | null;
  /** Ignore a saved state. */
  fresh?: boolean;
  /** Where a state-file problem is told (default console.error). */
  report?: (message: string) => void;
  /** "manual": timed events run only when the clock is moved; "real": when their moment comes. */
  clock?: 'manual' | 'real';
}

export interface LoggedRequest {
  method: string;
  path: string;
  query?: Record<string, string>;
  clientVersion?: string | null;
  authorized?: boolean;
  contentType?: string | null;
  origin?: string | null;
  body: unknown;
}

export interface CoreState {
  users: Array<Record<string, unknown> & { id: number; phone: string }>;
  [key: string]: unknown;
}

export interface FakeApi {
  url: string;
  port: number;
  readonly state: CoreState;
  world: FullWorld;
  clock: Clock;
  /** Runs the timed events whose moment has come; answers how many ran. */
  tick(): number;
  /** The state of one area (as its routes see it). */
  areaState(name: string): Record<string, unknown> | undefined;
  requests(): LoggedRequest[];
  reset(seedName?: string): void;
  close(): Promise<void>;
}

export function createFakeApi(options?: FakeApiOptions): Promise<FakeApi>;
