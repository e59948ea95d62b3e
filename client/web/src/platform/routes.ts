// The pages of the main window by key with the parameters each takes (`PageRoutes`). A page's
// parameters travel with `navigate({ page, params })` and reach the page as its `params` prop;
// leaving the page drops them. The pages the shell itself opens with parameters are declared
// here (`ShellRoutes`); an area declares its other pages from its folder by merging into
// `PageRoutes`, and the page table gives every key one line:
//
//   declare module '../../platform/routes' { interface PageRoutes { sect: NoParams } }
//   shell.navigate({ page: 'orderCenter', params: { orderId: 42 } });
//   shell.navigate('sect');                       // a page shown without parameters

import type { PartnerProfileRef } from '../shared/events';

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

/** The pages the shell opens with parameters of its own openings. */
export interface ShellRoutes {
  wallet: WalletParams;
  partner: PartnerParams;
  center: CenterParams;
  orderCenter: OrderCenterParams;
  support: SupportParams;
}

/** Every page: the shell's and those the areas add. */
export interface PageRoutes extends ShellRoutes {}

export type PageKey = keyof PageRoutes;
/** A page key or "messages", the messages overlay. */
export type NavTarget = PageKey | 'messages';

/** The parameter type of a page. */
export type ParamsOf<K extends PageKey> = PageRoutes[K];

/** A page with its parameters, as `navigate` carries it. */
export type Route = { [K in PageKey]: { page: K; params?: PageRoutes[K] } }[PageKey];
