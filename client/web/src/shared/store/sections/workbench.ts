// `workbench`: the partner's orders by id, the held free-trial request and the online status.

import { named, type SectionContext } from './common';

// The partner's orders are the order records of the partner and order service (the fields the
// pages read; every field may be absent unless a page needs it); the marketplace area uses this
// definition for its client too.

export type PriceType = 'duration' | 'match' | 'guarantee';

export interface Counterparty {
  kind?: 'play' | 'watch' | 'customer';
  id?: number;
  nickname?: string | null;
  avatar_url?: string | null;
}

export interface OrderTransfer {
  can_transfer?: boolean;
  block_reason?: string | null;
  window_ends_at?: string | null;
  server_now?: string | null;
  remaining_seconds?: number | null;
}

export interface Order {
  id: number;
  user_id?: number;
  partner_id?: number;
  watch_partner_id?: number;
  partner_type?: 'play' | 'watch';
  order_kind?: 'group' | 'ride' | null;
  pool_source?: string | null;
  status?: string;
  pay_status?: string | null;
  pay_currency?: string | null;
  stones_amount?: number;
  total_price?: number;
  unit_price?: number;
  customer_markup_stones?: number;
  refunded_amount?: number;
  price_type?: PriceType;
  quantity?: number;
  result_goods_wan?: number;
  game?: string | null;
  remark?: string | null;
  required_gender?: string | null;
  created_at?: string | null;
  accepted_at?: string | null;
  started_at?: string | null;
  completed_at?: string | null;
  updated_at?: string | null;
  accept_deadline?: string | null;
  voice_room_platform?: string | null;
  voice_room_url?: string | null;
  cancel_reason?: string | null;
  has_reviewed?: boolean;
  counterparty?: Counterparty | null;
  transfer?: OrderTransfer | null;
  free_order?: { enabled?: boolean; max_stones?: number } | null;
  candidates?: Array<{ partner_id: number; nickname?: string | null; avatar_url?: string | null }>;
  grabbed_count?: number;
  grabbed?: boolean;
  is_newcomer?: boolean;
  buyer_count?: number;
  buyer_shares?: unknown;
  [key: string]: unknown;
}

/** The order the workbench holds by id. */
export type WorkbenchOrder = Order;

export interface TrialRequest {
  id: number;
  [key: string]: unknown;
}

export interface WorkbenchState {
  orders: Record<string, WorkbenchOrder>;
  trialRequest: TrialRequest | null;
  onlineStatus: string;
}

export const initialWorkbench = (): WorkbenchState => ({ orders: {}, trialRequest: null, onlineStatus: 'offline' });

export function workbenchActions({ patch }: SectionContext) {
  return {
    upsertOrder: named('workbench/upsertOrder', (order: WorkbenchOrder) =>
      patch('workbench', (w) => ({ orders: { ...w.orders, [String(order.id)]: order } })),
    ),
    setPartnerTypeOrders: named('workbench/setPartnerTypeOrders', (partnerType: string, orders: WorkbenchOrder[]) =>
      patch('workbench', (w) => {
        const kept = Object.fromEntries(Object.entries(w.orders).filter(([, o]) => o.partner_type !== partnerType));
        for (const o of orders) kept[String(o.id)] = o;
        return { orders: kept };
      }),
    ),
    setTrialRequest: named('workbench/setTrialRequest', (request: TrialRequest | null) =>
      patch('workbench', () => ({ trialRequest: request })),
    ),
    clearTrialRequest: named('workbench/clearTrialRequest', (requestId: number) =>
      patch('workbench', (w) => (w.trialRequest && w.trialRequest.id === requestId ? { trialRequest: null } : {})),
    ),
    setOnlineStatus: named('workbench/setOnlineStatus', (status: string) =>
      patch('workbench', () => ({ onlineStatus: status })),
    ),
  };
}
