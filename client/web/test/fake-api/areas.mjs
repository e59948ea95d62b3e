// Finds the fake-API modules of the page areas: every src/areas/<area>/fixtures/api.mjs, loaded at
// server start in folder-name order. The module interface is described in README.md beside this file.
import { existsSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

export const AREAS_DIR = resolve(import.meta.dirname, '../../src/areas');
// `handlers`: route handlers that another area's routes call with this area's state (data that two
// areas serve together under one owner); they are not routes of their own.
// `events`: what the area does on its own at a scheduled moment (`ctx.schedule(kind, ms, data)`),
// run with the area's context and `data`.
const KNOWN_EXPORTS = new Set(['seed', 'routes', 'open', 'sockets', 'handlers', 'events']);

/** Checks a module's shape so a typo fails at start, not as a silent 404 in some test. */
export function checkAreaModule(name, mod) {
  for (const key of Object.keys(mod))
    if (!KNOWN_EXPORTS.has(key)) throw new Error(`fake API area "${name}": unknown export "${key}"`);
  if (mod.seed !== undefined && typeof mod.seed !== 'function')
    throw new Error(`fake API area "${name}": seed must be a function`);
  for (const [key, h] of Object.entries(mod.routes ?? {}))
    if (typeof h !== 'function') throw new Error(`fake API area "${name}": route ${key} is not a function`);
  for (const [path, h] of Object.entries(mod.sockets ?? {}))
    if (!h || typeof h !== 'object')
      throw new Error(`fake API area "${name}": socket ${path} needs { open?, message?, close? }`);
  for (const [kind, h] of Object.entries(mod.events ?? {}))
    if (typeof h !== 'function') throw new Error(`fake API area "${name}": event ${kind} is not a function`);
  for (const key of mod.open ?? [])
    if (!(key in (mod.routes ?? {})))
      throw new Error(`fake API area "${name}": open route ${key} is not one of its routes`);
  return { name, ...mod };
}

/** The area modules under `dir` as [{ name, seed?, routes?, open?, sockets? }]. */
export async function loadAreas(dir = AREAS_DIR) {
  if (!existsSync(dir)) return [];
  const names = readdirSync(dir, { withFileTypes: true })
    .filter((d) => d.isDirectory() && existsSync(join(dir, d.name, 'fixtures', 'api.mjs')))
    .map((d) => d.name)
    .sort();
  const out = [];
  for (const name of names)
    out.push(checkAreaModule(name, { ...(await import(pathToFileURL(join(dir, name, 'fixtures', 'api.mjs')).href)) }));
  return out;
}
