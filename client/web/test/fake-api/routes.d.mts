// Types of the fake API's route table (routes.mjs).
export interface RouteEntry<H = unknown> {
  key: string;
  method: string;
  pattern: string;
  handler: H;
  owner: string;
  [extra: string]: unknown;
}

export interface RouteTable<H = unknown> {
  /** Adds a route; the same method and path shape twice is an error. */
  add(key: string, handler: H, owner: string, extra?: Record<string, unknown>): void;
  /** The route with the most literal segments matching the path (any method when null). */
  find(method: string | null, path: string): { entry: RouteEntry<H>; params: Record<string, string> } | null;
  entries(): RouteEntry<H>[];
}

export function pathMatches(pattern: string, path: string): boolean;
export function routeTable<H = unknown>(): RouteTable<H>;
