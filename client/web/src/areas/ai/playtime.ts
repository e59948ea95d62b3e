// Today's play time, sampled by the main window, and its line for prompts.

import { gameName } from '../../config/games';

export const PLAYTIME_KEY = 'velq_game_playtime_v1';
const MAX_GAP_MS = 15_000;

export interface PlaytimeRecord {
  date: string;
  totalSeconds: number;
  byGame: Record<string, number>;
  activeGames: string[];
  lastSampleAt: number;
}

export function localDate(ms: number): string {
  const d = new Date(ms);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

const nonNeg = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;

function valid(v: unknown, today: string): v is PlaytimeRecord {
  if (!v || typeof v !== 'object') return false;
  const o = v as Record<string, unknown>;
  const by = o['byGame'];
  return (
    o['date'] === today &&
    nonNeg(o['totalSeconds']) &&
    nonNeg(o['lastSampleAt']) &&
    !!by &&
    typeof by === 'object' &&
    !Array.isArray(by) &&
    Object.values(by).every(nonNeg) &&
    Array.isArray(o['activeGames']) &&
    o['activeGames'].every((g) => typeof g === 'string')
  );
}

/** The stored record for the day of `now`, or a fresh one. */
export function readPlaytime(now: number = Date.now()): PlaytimeRecord {
  const today = localDate(now);
  try {
    const v = JSON.parse(localStorage.getItem(PLAYTIME_KEY) ?? 'null');
    if (valid(v, today)) return v;
  } catch {
    // a fresh record
  }
  return { date: today, totalSeconds: 0, byGame: {}, activeGames: [], lastSampleAt: now };
}

/** Adds the time since the last sample (when at most 15 s) to the games active then. */
export function samplePlaytime(activeGames: readonly string[], now: number = Date.now()): PlaytimeRecord {
  const r = readPlaytime(now);
  const gap = now - r.lastSampleAt;
  if (gap >= 0 && gap <= MAX_GAP_MS && r.activeGames.length > 0) {
    const s = gap / 1000;
    r.totalSeconds += s;
    for (const g of r.activeGames) r.byGame[g] = (r.byGame[g] ?? 0) + s;
  }
  r.activeGames = [...new Set(activeGames)];
  r.lastSampleAt = now;
  try {
    localStorage.setItem(PLAYTIME_KEY, JSON.stringify(r));
  } catch {
    // ignored
  }
  return r;
}

export function playtimePromptLine(now: number = Date.now()): string {
  const r = readPlaytime(now);
  const m = Math.floor(r.totalSeconds / 60);
  if (m <= 0 && r.activeGames.length === 0) return '';
  const duration = m >= 60 ? `${Math.floor(m / 60)} 小时${m % 60 ? ` ${m % 60} 分钟` : ''}` : `${m} 分钟`;
  const current = r.activeGames.length ? `，当前正在玩：${r.activeGames.map(gameName).join('、')}` : '';
  return `\n【玩家游戏时长】今天累计游戏约 ${duration}${current}。可以自然地关心玩家是否需要休息，但不要每次都主动提及，也不要编造更精确的时间。`;
}
