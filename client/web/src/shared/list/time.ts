// Time helpers of the order lists; server times go through parseServerTime.
//
//   secondsUntil('2024-05-01 10:20:30', Date.now())   // whole seconds left, ≥ 0
//   clockHms(90061)                                    // "25:01:01"

import { formatFullTime, parseServerTime } from '../format';

const pad2 = (n: number) => String(n).padStart(2, '0');

export function secondsUntil(text: unknown, now: number = Date.now()): number {
  const t = parseServerTime(text);
  if (!t) return 0;
  return Math.max(0, Math.ceil((t.getTime() - now) / 1000));
}

export function clockHms(seconds: number): string {
  const s = Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
  return `${pad2(Math.floor(s / 3600))}:${pad2(Math.floor((s % 3600) / 60))}:${pad2(s % 60)}`;
}

export function shortDateTime(text: unknown): string {
  const t = parseServerTime(text);
  if (!t) return '';
  return `${pad2(t.getMonth() + 1)}/${pad2(t.getDate())} ${pad2(t.getHours())}:${pad2(t.getMinutes())}`;
}

export function fullDateTime(text: unknown): string {
  if (text === null || text === undefined || text === '') return '';
  const raw = String(text);
  const t = parseServerTime(raw);
  if (!t) return raw;
  return `${t.getFullYear()}/${pad2(t.getMonth() + 1)}/${pad2(t.getDate())} ${pad2(t.getHours())}:${pad2(t.getMinutes())}:${pad2(t.getSeconds())}`;
}

export interface PeriodOrder {
  status?: string | null;
  created_at?: string | null;
  completed_at?: string | null;
  updated_at?: string | null;
}

export function orderPeriod(order: PeriodOrder): string {
  const start = formatFullTime(order.created_at);
  const endText =
    order.completed_at || (order.status === 'cancelled' || order.status === 'refunded' ? order.updated_at : null);
  const end = formatFullTime(endText);
  return end ? `${start}——${end}` : start;
}

export function dotDate(text: unknown): string {
  const t = parseServerTime(text);
  if (!t) return '';
  return `${t.getFullYear()}.${t.getMonth() + 1}.${t.getDate()}`;
}
