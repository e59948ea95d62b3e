// The order center's two places the ride area fills: the "我的顺风单" section of the pool segment
// and the quick-order resume bar at the top. Empty until a component is registered.
//
//   setOrderCenterSlots({ rides: MyRidesSection, resumeBar: QuickResumeBar });

import type { ComponentType } from 'react';

export interface RidesSlotProps {
  /** The signed-in user's id. */
  userId: number | null;
}
export interface ResumeBarSlotProps {
  userId: number | null;
}

export interface OrderCenterSlots {
  rides: ComponentType<RidesSlotProps> | null;
  resumeBar: ComponentType<ResumeBarSlotProps> | null;
}

const slots: OrderCenterSlots = { rides: null, resumeBar: null };

export function setOrderCenterSlots(next: Partial<OrderCenterSlots>): void {
  Object.assign(slots, next);
}
export const orderCenterSlots = (): Readonly<OrderCenterSlots> => slots;
