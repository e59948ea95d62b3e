// Types of the import rule check (check-imports.mjs).
export interface Edge {
  from: string;
  to: string;
}
export type Place =
  | { layer: 'area'; area: string; rest: string }
  | { layer: 'root'; root: string; rest: string }
  | { layer: 'shared' | 'config' | 'generated' | 'other' };
export interface Rule {
  name: string;
  when(from: Place, to: Place): boolean;
  ok(from: Place, to: Place): boolean;
}
export function classify(rel: string): Place;
export const RULES: Rule[];
export const KNOWN_CYCLES: string[];
export function check(edges: readonly Edge[], known?: readonly string[]): string[];
export function areaCycles(edges: readonly Edge[]): Array<{ members: string[]; path: string[] }>;
export function importEdges(web?: string): Edge[];
