// What the partner socket does with each message: orders into the workbench section, the chime,
// the hall's new-order notice, timer notifications, trial requests (flag "trial") and channel
// invitations (flag "channel", one per channel within 60 s).

import { emit } from '../../shared/events';
import type { AppStore } from '../../shared/store';
import type { WorkbenchOrder } from '../../shared/store/sections/workbench';
import { chimeFor } from './chime';

export const HALL_NEW_ORDER = 'velq-hall-new-order';
export const INVITE_QUIET_MS = 60_000;

export interface HallNewOrder {
  kind?: 'pool' | 'quick' | 'group' | 'ride' | string;
  order_id?: number;
  request_id?: number;
  [key: string]: unknown;
}

declare module '../../shared/events' {
  interface PageEventMap {
    'velq-hall-new-order': HallNewOrder;
  }
}

export interface PartnerSocketDeps {
  store: AppStore;
  chime?: (id: number) => void;
  notify?: (title: string, body: string) => void;
  now?: () => number;
}

/** Shows a system notification when the platform has one and it is permitted; never asks. */
export function systemNotify(title: string, body: string): void {
  const N = (globalThis as { Notification?: { permission?: string; new (t: string, o?: { body?: string }): unknown } })
    .Notification;
  if (!N || N.permission !== 'granted') return;
  try {
    new N(title, { body });
  } catch {
    // notifications are optional
  }
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const posNum = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);
const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** A handler of parsed socket messages, with its own invitation memory. */
export function createPartnerHandler({
  store,
  chime = chimeFor,
  notify = systemNotify,
  now = Date.now,
}: PartnerSocketDeps) {
  const invitedAt = new Map<number, number>();
  return (raw: unknown): void => {
    if (!isObj(raw)) return;
    const a = store.getState().actions;
    const flags = store.getState().features;
    const data = isObj(raw.data) ? raw.data : null;
    const order = data as WorkbenchOrder | null;
    switch (raw.type) {
      case 'new_order':
        if (!order) return;
        a.workbench.upsertOrder(order);
        if (order.status === 'pending' && posNum(order.id)) chime(order.id);
        return;
      case 'hall_new_order': {
        if (!data) return;
        const orderId = posNum(data.order_id);
        const requestId = posNum(data.request_id);
        if (orderId) chime(orderId);
        else if (requestId) chime(-requestId);
        emit(HALL_NEW_ORDER, data as HallNewOrder);
        return;
      }
      case 'order_update':
        if (order) a.workbench.upsertOrder(order);
        return;
      case 'service_timer_warning':
        if (!order) return;
        a.workbench.upsertOrder(order);
        notify('服务即将到时', `订单 #${order.id} 剩余约 10 分钟，请双方确认。`);
        return;
      case 'service_timer_ended':
        if (!order) return;
        a.workbench.upsertOrder(order);
        notify('服务已到时', `订单 #${order.id} 的服务已结束。`);
        return;
      case 'trial_request':
        if (!flags.trial || !data || !posNum(data.id)) return;
        if (data.status === 'pending') a.workbench.setTrialRequest(data as { id: number });
        return;
      case 'trial_closed':
      case 'trial_update':
        if (!flags.trial || !data || !posNum(data.id)) return;
        if (data.status !== 'pending') a.workbench.clearTrialRequest(data.id as number);
        return;
      case 'channel_invite': {
        if (!flags.channel) return;
        const src = data ?? {};
        const channelId = src.channel_id ?? raw.channel_id;
        if (typeof channelId !== 'number' || !Number.isFinite(channelId)) return;
        const t = now();
        const last = invitedAt.get(channelId);
        if (last !== undefined && t - last < INVITE_QUIET_MS) return;
        invitedAt.set(channelId, t);
        a.channel.setPendingInvite({
          channel_id: channelId,
          channel_name: text(src.channel_name ?? raw.channel_name),
          inviter_name: text(src.inviter_name ?? raw.inviter_name),
        });
        return;
      }
      default:
    }
  };
}
