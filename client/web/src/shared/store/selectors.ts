// Derived values of the store, memoised on the identity of their inputs so a component that
// subscribes to one gets the same array until the inputs change (no render loop).
//
//   const orders = useApp(selectOrdersSorted);
//   const pending = useApp(selectHasPendingWork);

import type { AppState, WorkbenchOrder } from './createAppStore';

function memo<A extends unknown[], R>(inputs: (s: AppState) => [...A], compute: (...a: A) => R): (s: AppState) => R {
  let last: A | null = null;
  let result: R;
  return (s) => {
    const next = inputs(s);
    if (last === null || next.length !== last.length || next.some((v, i) => !Object.is(v, last![i]))) {
      last = next;
      result = compute(...next);
    }
    return result;
  };
}

function time(o: WorkbenchOrder): number {
  const t = o.updated_at ? Date.parse(o.updated_at) : NaN;
  return Number.isFinite(t) ? t : 0;
}

export const selectOrdersSorted = memo(
  (s): [Record<string, WorkbenchOrder>] => [s.workbench.orders],
  (orders) => Object.values(orders).sort((a, b) => time(b) - time(a)),
);

export const selectIncomingPlayOrders = memo(
  (s): [WorkbenchOrder[], AppState['auth']['user']] => [selectOrdersSorted(s), s.auth.user],
  (orders, user) => (user ? orders.filter((o) => o.user_id !== user.id && o.partner_type === 'play') : []),
);

export const selectHasPendingWork = memo(
  (s): [WorkbenchOrder[], boolean, unknown] => [
    selectIncomingPlayOrders(s),
    s.features.trial,
    s.workbench.trialRequest,
  ],
  (incoming, trial, request) => incoming.some((o) => o.status === 'pending') || (trial && request !== null),
);

export const selectTotalUnread = memo(
  (s): [Record<string, number>, number] => [s.chat.unreadByPeer, s.chat.systemUnread],
  (byPeer, system) => Object.values(byPeer).reduce((sum, n) => sum + n, 0) + system,
);
