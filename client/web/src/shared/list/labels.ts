// Order-hall tabs, order kinds, finished-state labels, card tones and empty-state pictures.
//
//   orderKind({ order_kind: 'ride' })        // "tail"
//   ORDER_KIND_LABELS[orderKind(o)]          // "顺风单"
//   finishedLabel('refunded')                // { text: "已取消", tone: "mute" }

export const HALL_TABS = Object.freeze([
  { key: 'random', label: '用户随机下单', emptyTitle: '当前没有待接订单', emptyHint: '新订单进来会自动出现在这里' },
  { key: 'group', label: '拼单派单', emptyTitle: '当前没有拼单派单', emptyHint: '新拼单进来会自动出现在这里' },
  { key: 'tail', label: '顺风单', emptyTitle: '当前没有顺风单需求', emptyHint: '新需求进来会自动出现在这里' },
  {
    key: 'designated',
    label: '用户指定订单',
    emptyTitle: '当前没有用户指定订单',
    emptyHint: '新订单进来会自动出现在这里',
  },
  { key: 'history', label: '已完成订单', emptyTitle: '还没有已完成的订单', emptyHint: '完成后会出现在这里' },
] as const);
export type HallTabKey = (typeof HALL_TABS)[number]['key'];

export type OrderKind = 'direct' | 'group' | 'tail' | 'assign';
export const ORDER_KIND_LABELS: Readonly<Record<OrderKind, string>> = Object.freeze({
  direct: '随机单',
  group: '拼单',
  tail: '顺风单',
  assign: '指定单',
});

export function orderKind(order: { order_kind?: string | null; pool_source?: string | null }): OrderKind {
  if (order.order_kind === 'group') return 'group';
  if (order.order_kind === 'ride') return 'tail';
  if (order.pool_source === 'random') return 'direct';
  return 'assign';
}

export const orderKindLabel = (order: { order_kind?: string | null; pool_source?: string | null }) =>
  ORDER_KIND_LABELS[orderKind(order)];

export type StatusTone = 'accent' | 'success' | 'warning' | 'danger' | 'muted';
export const TONE_CLASS: Readonly<Record<StatusTone, string>> = Object.freeze({
  accent: 'run',
  success: 'done',
  warning: 'warn',
  danger: 'danger',
  muted: 'mute',
});

export function finishedLabel(
  status: string | null | undefined,
): { text: string; tone: 'ok' | 'mute' | 'warn' } | null {
  switch (status) {
    case 'settled':
    case 'completed':
      return { text: '已完成', tone: 'ok' };
    case 'cancelled':
    case 'refunded':
      return { text: '已取消', tone: 'mute' };
    case 'to_confirm':
      return { text: '未完成', tone: 'warn' };
    default:
      return null;
  }
}

export const EMPTY_ART = Object.freeze({
  orders: '/empty/orders.png',
  recordings: '/empty/recordings.png',
  review: '/empty/review.png',
});

export const STONE_ICON = '/peiwan/stone-gem.png';
