// Types of the fake API's seeded core data (seed.mjs).
import type { CoreState } from './server.mjs';

export const SMS_CODE: string;
export const SEED_NAMES: string[];
export function seed(name?: string): CoreState;
