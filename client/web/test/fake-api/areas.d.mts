// Types of the area-module finder (areas.mjs).
import type { NamedArea } from './server.mjs';

export const AREAS_DIR: string;
/** Checks a module's exports and answers them with the area's name; throws on a wrong shape. */
export function checkAreaModule(name: string, mod: object): NamedArea;
export function loadAreas(dir?: string): Promise<NamedArea[]>;
