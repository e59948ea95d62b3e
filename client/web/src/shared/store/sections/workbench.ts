// `workbench`: the partner's orders by id, the held free-trial request and the online status.

import { named, type SectionContext } from './common';

export interface WorkbenchOrder {
  id: number;
  user_id?: number;
  partner_type?: string;
  status?: string;
  updated_at?: string;
  [key: string]: unknown;
}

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
    setTrialRequest: named('workbench/setTrialRequest', (request: TrialRequest | null) => patch('workbench', () => ({ trialRequest: request }))),
    clearTrialRequest: named('workbench/clearTrialRequest', (requestId: number) =>
      patch('workbench', (w) => (w.trialRequest && w.trialRequest.id === requestId ? { trialRequest: null } : {})),
    ),
    setOnlineStatus: named('workbench/setOnlineStatus', (status: string) => patch('workbench', () => ({ onlineStatus: status }))),
  };
}
