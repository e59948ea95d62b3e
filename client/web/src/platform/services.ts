// Services of the main window: always-mounted parts without a page of their own (game session,
// commentary, order recorder, partner socket, heartbeat, unread counter, invitation banner). Each
// fills one named slot; an area fills a slot from its page-table line. Slots marked "always" run
// for the page's whole life, "signedIn" ones only while a user is signed in (they unmount at
// session end). An area adds a slot of its own by merging into `ServiceSlots`:
//
//   declare module '../../platform/services' { interface ServiceSlots { samplePulse: 'signedIn' } }
//   services: [{ slot: 'unreadCounter', when: 'signedIn', load: () => import('../../areas/messages/UnreadCounter') }]

import type { ComponentType } from 'react';

export type ServiceWhen = 'always' | 'signedIn';

/** The slots the shell itself knows. */
export interface ShellSlots {
  gameMonitor: 'always';
  commentary: 'always';
  orderRecorder: 'signedIn';
  partnerSocket: 'signedIn';
  heartbeat: 'signedIn';
  unreadCounter: 'signedIn';
  invitationBanner: 'signedIn';
}

/** Every slot: the shell's and those areas add. */
export interface ServiceSlots extends ShellSlots {}

export type ServiceSlotName = keyof ServiceSlots;

/** The shell's slots with when they run. */
export const SHELL_SLOTS: Readonly<Record<keyof ShellSlots, ServiceWhen>> = Object.freeze({
  gameMonitor: 'always',
  commentary: 'always',
  orderRecorder: 'signedIn',
  partnerSocket: 'signedIn',
  heartbeat: 'signedIn',
  unreadCounter: 'signedIn',
  invitationBanner: 'signedIn',
} satisfies ShellSlots);

export type ServiceRecord = {
  [K in ServiceSlotName]: {
    slot: K;
    when: ServiceSlots[K];
    /** The module whose default export is the service component (it may render nothing). */
    load: () => Promise<{ default: ComponentType }>;
  };
}[ServiceSlotName];

/** Which services run now. */
export function activeServices(all: readonly ServiceRecord[], signedIn: boolean): ServiceRecord[] {
  return all.filter((s) => s.when === 'always' || signedIn);
}

/** Slots filled more than once (a fault of the page table). */
export function doublyFilledSlots(all: readonly ServiceRecord[]): string[] {
  const seen = new Set<string>();
  const twice = new Set<string>();
  for (const s of all) (seen.has(s.slot) ? twice : seen).add(s.slot);
  return [...twice];
}
