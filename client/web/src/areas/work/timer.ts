// The service timer, free order and review rules shared by the partner's and the customer's
// order views: the timer model, the duration formats, the free-order amounts and the 7-day
// review window. Pure functions over an order and the current time.

import { parseServerTime } from '../../shared/format';
import type { Order } from '../market';

export type TimerStatus = 'preparing' | 'running' | 'paused' | 'ended';

export interface ServiceTimerModel {
  total: number;
  used: number;
  remaining: number;
  status: TimerStatus | string;
  progress: number;
  warning: boolean;
}

export const WARNING_SECONDS = 600;

const timeMs = (t: string | null | undefined): number | null => parseServerTime(t)?.getTime() ?? null;

export function timerModel(input: {
  total?: number | null;
  used?: number | null;
  status?: string | null;
  lastStartedAt?: string | null;
  now: number;
}): ServiceTimerModel {
  const total = Math.max(0, Number(input.total) || 0);
  let used = Math.max(0, Number(input.used) || 0);
  const started = timeMs(input.lastStartedAt);
  if (input.status === 'running' && started !== null) used += Math.max(0, Math.floor((input.now - started) / 1000));
  used = Math.min(used, total);
  const remaining = Math.max(0, total - used);
  const status = remaining === 0 && total > 0 ? 'ended' : input.status || 'preparing';
  const progress = total === 0 ? 0 : Math.min(1, used / total);
  return { total, used, remaining, status, progress, warning: remaining > 0 && remaining <= WARNING_SECONDS };
}

export const TIMER_STATUS_LABEL: Readonly<Record<string, string>> = Object.freeze({
  preparing: '准备中',
  running: '服务进行中',
  paused: '已暂停',
  ended: '服务已结束',
});

const pad2 = (n: number) => String(n).padStart(2, '0');
const whole = (s: number) => Math.max(0, Math.floor(Number(s) || 0));

export function shortClock(seconds: number): string {
  const s = whole(seconds);
  return `${pad2(Math.floor(s / 60))}:${pad2(s % 60)}`;
}

export function longClock(seconds: number): string {
  const s = whole(seconds);
  return `${pad2(Math.floor(s / 3600))}:${pad2(Math.floor((s % 3600) / 60))}:${pad2(s % 60)}`;
}

export function amountClock(seconds: number): string {
  const s = whole(seconds);
  if (s >= 3600) return `${Math.floor(s / 3600)}小时 ${pad2(Math.floor((s % 3600) / 60))}分`;
  return shortClock(s);
}

/** The order's used service seconds now, counting a running timer live. */
export function liveUsedSeconds(o: Order, now: number): number {
  let used = Math.floor(Number(o['service_used_seconds']) || 0);
  const started = timeMs(o['service_last_started_at'] as string | undefined);
  if (o['service_status'] === 'running' && started !== null) used += Math.max(0, Math.floor((now - started) / 1000));
  return used;
}

// ---------------------------------------------------------------- the timer panel's decisions

export const isRoundCounted = (o: Order) => o.price_type === 'match';
export const isTimed = (o: Order) =>
  (Number(o['service_total_seconds']) || 0) > 0 || (Number(o['service_total_units']) || 0) > 0;

export function panelModel(o: Order, now: number) {
  const round = isRoundCounted(o);
  const serviceStatus = o['service_status'] as string | undefined;
  const status = serviceStatus || (o.status === 'in_progress' ? 'running' : 'preparing');
  const model = timerModel({
    total: round ? 0 : (o['service_total_seconds'] as number),
    used: o['service_used_seconds'] as number,
    status,
    lastStartedAt: (o['service_last_started_at'] as string | undefined) || o.started_at,
    now,
  });
  const unitsTotal = Number(o['service_total_units']) || 0;
  const unitsUsed = Math.min(unitsTotal, Number(o['service_used_units']) || 0);
  return { round, model, unitsTotal, unitsUsed, ended: serviceStatus === 'ended' };
}

export type TimerAction =
  'timer/request-start' | 'timer/start' | 'timer/pause' | 'timer/resume' | 'timer/end' | 'timer/complete-unit';

export interface TimerButtons {
  main: { label: string; action: TimerAction } | null;
  hint: string | null;
  completeUnit: boolean;
  end: boolean;
}

export function timerButtons(o: Order, role: string, now: number): TimerButtons {
  const { round, model, unitsTotal, unitsUsed, ended } = panelModel(o, now);
  const runner = role === 'runner';
  const status = model.status;
  let main: TimerButtons['main'] = null;
  let hint: string | null = null;
  const requested = o['service_start_requested'] === true;
  if (status === 'preparing') {
    if (runner) {
      if (requested) hint = '等待老板确认开启';
      else main = { label: '询问开启计时', action: 'timer/request-start' };
    } else if (requested) main = { label: '同意并开始计时', action: 'timer/start' };
    else hint = '等待陪玩发起计时';
  } else if (status === 'paused' && !round) main = { label: '继续计时', action: 'timer/resume' };
  else if (status === 'running' && !round) main = { label: '暂停计时', action: 'timer/pause' };
  const completeUnit = round && runner && status === 'running' && unitsUsed < unitsTotal;
  const end = !ended && status !== 'ended' && status !== 'preparing';
  return { main, hint, completeUnit, end };
}

/** Whether the panel must send the automatic end now (the caller keeps the once-per-id marker). */
export function needsAutoEnd(o: Order, now: number): boolean {
  if (!isTimed(o)) return false;
  const { model, ended } = panelModel(o, now);
  const running = o['service_status'] === 'running' || (!o['service_status'] && o.status === 'in_progress');
  return running && !ended && model.total > 0 && model.remaining === 0;
}

// ---------------------------------------------------------------- the service-time pill

export interface PillSpec {
  label: string;
  start: string | null;
  completion: string | null;
  fallback: number | null;
}

export function pillSpec(o: Order): PillSpec | null {
  const finished =
    !!o.completed_at || o['service_status'] === 'ended' || o.status === 'settled' || o.status === 'completed';
  if (finished) {
    const fallback = o['service_used_seconds'] as number | undefined;
    if (!o.completed_at && fallback == null) return null;
    return {
      label: '用时',
      start: o.started_at ?? null,
      completion: o.completed_at ?? null,
      fallback: fallback ?? null,
    };
  }
  if (o.status === 'in_progress' && !o.started_at && o.accepted_at)
    return { label: '准备中', start: o.accepted_at, completion: null, fallback: null };
  if (o.status === 'in_progress' && o.started_at)
    return { label: '已服务', start: o.started_at, completion: null, fallback: null };
  return null;
}

/** Seconds shown by a pill and whether they run live; null when nothing is shown. */
export function pillSeconds(spec: PillSpec, now: number): { seconds: number; live: boolean } | null {
  const s = timeMs(spec.start);
  const c = timeMs(spec.completion);
  if (s !== null && c !== null) return { seconds: Math.max(0, Math.floor((c - s) / 1000)), live: false };
  if (s !== null && !spec.completion) return { seconds: Math.max(0, Math.floor((now - s) / 1000)), live: true };
  if (spec.fallback != null) return { seconds: Math.max(0, Math.floor(spec.fallback)), live: false };
  return null;
}

// ---------------------------------------------------------------- free order

export const FREE_ORDER_PRESETS = Object.freeze([10, 30, 50, 80, 100]);
export const FREE_ORDER_INVALID = '请填写大于 0 且不超过 100 的免单比例，最多 1 位小数';

export function validPercent(text: string | number): number | null {
  const s = String(text).trim();
  if (!/^\d+(\.\d)?$/.test(s)) return null;
  const p = Number(s);
  return Number.isFinite(p) && p > 0 && p <= 100 ? p : null;
}

export interface FreeOrderValues {
  max: number;
  stones: number;
  refunded: number;
  commission: number;
}

export function freeOrderValues(o: Order): FreeOrderValues {
  const fo = (o.free_order ?? {}) as { max_stones?: number; worker_commission_percent?: number };
  return {
    max: Number(fo.max_stones) || 0,
    stones: Number(o.stones_amount) || 0,
    refunded: Number(o.refunded_amount) || 0,
    commission: Number(fo.worker_commission_percent) || 0,
  };
}

export function freeOrderRefund(v: FreeOrderValues, p: number): number {
  const remaining = Math.max(0, v.stones - v.refunded);
  if (p >= 100) return remaining;
  return Math.min(remaining, Math.max(1, Math.round((v.stones * p) / 100)));
}

export function freeOrderShare(v: FreeOrderValues, refund: number): number {
  return Math.round((Math.max(0, v.stones - v.refunded - refund) * v.commission) / 100);
}

// ---------------------------------------------------------------- reviews

export const REVIEW_TAGS = Object.freeze({
  customer: ['技术好', '耐心', '声音好听', '准时', '态度好', '性价比高', '沟通顺畅', '专业'],
  service: ['准时', '沟通顺畅', '配合好', '有礼貌', '爽快', '尊重服务', '守约', '大方'],
});
export const REVIEW_MAX = 120;
const DAY_MS = 86_400_000;
const REVIEW_DAYS = 7;

export function reviewDeadline(o: Order): number | null {
  const ref = timeMs(o.completed_at) ?? timeMs(o.updated_at);
  return ref === null ? null : ref + REVIEW_DAYS * DAY_MS;
}

export function reviewDaysLeft(o: Order, now: number): number {
  const d = reviewDeadline(o);
  return d === null ? REVIEW_DAYS : Math.ceil((d - now) / DAY_MS);
}

export const canReview = (o: Order, now: number) => !o.has_reviewed && reviewDaysLeft(o, now) > 0;

export function reviewStateText(o: Order, now: number): string {
  if (o.has_reviewed) return '已评价';
  const left = reviewDaysLeft(o, now);
  return left <= 0 ? '评价已过期' : `剩余 ${left} 天可评价`;
}

// ---------------------------------------------------------------- party chip

export interface Party {
  id?: number | null;
  user_id?: number | null;
  nickname?: string | null;
  avatar_url?: string | null;
}

export function partyName(p: Party | null | undefined, fallbackName = '用户'): string {
  const nick = (p?.nickname ?? '').trim();
  if (nick) return nick;
  if (p?.user_id) return `用户#${p.user_id}`;
  return fallbackName;
}

export function partyNumber(p: Party | null | undefined, fallbackId?: number | null): number {
  return Number(p?.id || p?.user_id || fallbackId || 0) || 0;
}
