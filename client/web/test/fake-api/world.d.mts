// Types of the shared world of the fake API (world.mjs).
import type { World } from './area';

export const DAY: number;
export const CHAT: { dailyWords: number; wordsPerStone: number; stonesPer1000Words: number };

export interface WorldSeed {
  ledger: Array<Record<string, unknown>>;
  nextLedgerId: number;
  nextOrderId: number;
  quotas: Record<string, unknown>;
  events: WorldEvent[];
  nextEventId: number;
}
export function worldSeed(): WorldSeed;

export interface Clock {
  readonly manual: boolean;
  now(): number;
  advance(ms: number): void;
}
export function createClock(opts?: { manual?: boolean }): Clock;

export function localDate(ms: number): string;
export function chatQuota(balance: number, day: { date: string; used: number; gift: number }): Record<string, unknown>;

export interface WorldEvent {
  id: number;
  area: string;
  kind: string;
  at: number;
  data: Record<string, unknown>;
}
export interface FullWorld extends World {
  schedule(area: string, kind: string, delayMs: number, data?: Record<string, unknown>): number;
  /** Takes the events whose moment has come, earliest first. */
  due(): WorldEvent[];
  pending(): Array<{ area: string; kind: string; in_ms: number; data: Record<string, unknown> }>;
}
export function createWorld(coreOf: () => Record<string, unknown>, clock: Clock): FullWorld;

export function seedDates(name: string, anchor: string): (t: unknown) => unknown;
export function partnerIdOf(name: string, n: number): number;
export function datedSeed<T>(name: string, anchor: string, value: T): T;
