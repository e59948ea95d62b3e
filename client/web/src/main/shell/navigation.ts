// Whether a page may show and the address-fragment rules (the pages themselves are in
// pageTable.ts). Pure functions: the shell applies what they decide.
//
//   hashRoute('#/wallet/gold', { flags, signedIn: false, current: 'overview' })
//   // { kind: 'refuse', clearHash: true, toast: { message: '请先登录', type: 'error' } }

import type { PageEventMap } from '../../shared/events';
import type { FeatureFlags } from '../../shared/store';
import type { PageKey } from '../../platform';
import { PAGE_BY_KEY, PAGE_KEYS } from './pageTable';

export { PAGE_FLAG, PAGE_KEYS } from './pageTable';
export type { NavTarget, PageKey } from '../../platform';

export const SIGN_IN_REQUIRED = '请先登录';

export function isPageKey(v: unknown): v is PageKey {
  return typeof v === 'string' && (PAGE_KEYS as readonly string[]).includes(v);
}

export function pageAllowed(key: PageKey, flags: FeatureFlags): boolean {
  const flag = PAGE_BY_KEY[key].flag;
  return flag === null || flags[flag];
}

export type HashRoute =
  | { kind: 'none' }
  | { kind: 'show'; page: PageKey; clearHash: boolean; toast?: { message: string; type: 'info' | 'error' } }
  | { kind: 'wallet-gold' }
  | { kind: 'refuse'; clearHash: true; toast: { message: string; type: 'info' | 'error' } };

export interface RouteContext {
  flags: FeatureFlags;
  signedIn: boolean;
  current: PageKey;
}

/** What the address fragment asks for, at start and on every change once the flags are loaded. */
export function hashRoute(hash: string, ctx: RouteContext): HashRoute {
  if (hash.startsWith('#/arbitration')) {
    if (ctx.flags.arbitration) return { kind: 'show', page: 'arbitration', clearHash: false };
    return { kind: 'show', page: 'overview', clearHash: true, toast: { message: FEATURE_OFF, type: 'info' } };
  }
  if (hash === '#gold' || hash === '#/wallet/gold') {
    if (ctx.signedIn) return { kind: 'wallet-gold' };
    return { kind: 'refuse', clearHash: true, toast: { message: SIGN_IN_REQUIRED, type: 'error' } };
  }
  if (ctx.current === 'arbitration') return { kind: 'show', page: 'overview', clearHash: false };
  return { kind: 'none' };
}

const FEATURE_OFF = '功能升级中，请稍后再试';

/** A positive order id from the "velq-open-order-center" detail: `{ orderId }` as typed senders
 *  send it, or an id (number or digits) as the DOM event may carry it from older senders. */
export type OrderCenterDetail =
  PageEventMap['velq-open-order-center'] | { orderId: string } | number | string | null | undefined;

export function orderIdOf(detail: OrderCenterDetail): number | null {
  const raw = detail !== null && typeof detail === 'object' ? detail.orderId : detail;
  const n = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : NaN;
  return Number.isFinite(n) && n > 0 ? n : null;
}
