// The parameters each page of the main window takes. A page's parameters travel with
// `navigate({ page, params })` and reach the page as its `params` prop; leaving the page drops
// them. The shell's own openings fill the ones below; an area's page declares its own type in
// its folder and names it in its page-table line.
//
//   shell.navigate({ page: 'orderCenter', params: { orderId: 42 } });
//   shell.navigate('sect');                       // a page shown without parameters

import type { PartnerProfileRef } from '../../shared/events';

/** What every page component receives. */
export interface PageProps<P> {
  params: P;
}

/** A page that takes no parameters. */
export type NoParams = Record<never, never>;

export interface WalletParams {
  currency?: 'coin' | 'stone';
  /** Opens the records view at once. */
  records?: boolean;
}

/** How the partner page was asked to open a profile by user id, which decides its failure text. */
export type ProfileLookup = { userId: number; from: 'id' | 'followList' };

export interface PartnerParams {
  /** A profile to show. */
  profile?: PartnerProfileRef;
  /** A profile to place an order from. */
  orderFrom?: PartnerProfileRef;
  /** Search text from the title bar. */
  search?: string;
  /** The game filter to show (a game code or a display name). */
  game?: string;
  /** Bumped when a partner profile changed; each new value reloads the list. */
  revision?: number;
}

export interface CenterParams {
  /** The partner-center tab to open ("deposit", …). */
  tab?: string;
}

export interface OrderCenterParams {
  /** The segment to open ("hall" for the grab hall). */
  segment?: string;
  orderId?: number;
}

/** An order a support conversation is opened for. */
export interface SupportOrder {
  id: number;
  [key: string]: unknown;
}

export interface SupportParams {
  order?: SupportOrder;
}

/** A user of a follow list whose partner profile is asked for. */
export interface FollowedUser {
  id: number;
  service_type?: string | null;
  [key: string]: unknown;
}
