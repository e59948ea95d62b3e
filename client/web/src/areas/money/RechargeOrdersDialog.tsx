// "充值订单": the user's money-paid orders; a pending one can be cancelled after a confirmation.

import { useEffect, useState } from 'react';
import { formatFullTime } from '../../shared/format';
import { useLoad } from '../../shared/load';
import { useApp } from '../../shared/store';
import { ConfirmDialog } from '../../shared/ui';
import { cancelRechargeOrder, rechargeOrders } from './api';
import { LIST_LAYER, messageOf, Modal } from './Modal';
import type { RechargeOrder } from './types';
import './money.css';

const STATUS: Readonly<Record<string, [string, string]>> = {
  pending: ['待支付', 'warning'],
  paid: ['已支付', 'success'],
  cancelled: ['已取消', 'muted'],
};

const fen2 = (fen: unknown) => `¥${((typeof fen === 'number' && Number.isFinite(fen) ? fen : 0) / 100).toFixed(2)}`;

/** The right-hand amounts of an order. */
export function orderAmounts(o: RechargeOrder): string[] {
  if (o.product_type === 'stones') return [`+${o.stones ?? 0} 灵石`, fen2(o.pay_amount_fen ?? o.price)];
  if (o.product_type === 'membership') return [`${o.stones ?? 0} 灵石`];
  return [fen2(o.price)];
}

export interface RechargeOrdersDialogProps {
  open: boolean;
  onClose: () => void;
}

export function RechargeOrdersDialog({ open, onClose }: RechargeOrdersDialogProps) {
  const loggedIn = useApp((s) => s.auth.isLoggedIn);
  const showToast = useApp((s) => s.actions.ui.showToast);
  // Each opening starts from an empty list.
  const list = useLoad(
    () => (open && loggedIn ? rechargeOrders({ page: 1, page_size: 100 }) : null),
    [open, loggedIn],
    [] as RechargeOrder[],
    { fresh: true },
  );
  const { data: orders, loading } = list;
  const error = list.failed ? messageOf(list.error, '加载订单失败') : null;
  const load = list.reload;
  const [asking, setAsking] = useState<RechargeOrder | null>(null);
  const [cancelling, setCancelling] = useState<number | null>(null);

  useEffect(() => {
    setAsking(null);
  }, [open, loggedIn]);

  const cancel = async (order: RechargeOrder) => {
    setAsking(null);
    setCancelling(order.id);
    try {
      const updated = await cancelRechargeOrder(order.id);
      list.set((items) => items.map((o) => (o.id === order.id ? { ...o, ...updated } : o)));
    } catch (e) {
      showToast({ message: messageOf(e, '取消订单失败'), type: 'error' });
    } finally {
      setCancelling(null);
    }
  };

  return (
    <Modal
      open={open}
      title="充值订单"
      onClose={onClose}
      layer={LIST_LAYER}
      escape={asking === null}
      testId="recharge-orders"
      wide
    >
      <p className="money-muted">人民币支付订单（微信 / 支付宝）；待支付的可以取消</p>
      <div className="money-list">
        {!loggedIn ? (
          <p className="money-empty">请先登录后查看充值订单</p>
        ) : error ? (
          <div className="money-empty" role="alert">
            <p>{error}</p>
            <button type="button" className="money-btn" onClick={() => void load()}>
              重试
            </button>
          </div>
        ) : loading && orders.length === 0 ? (
          <p className="money-muted">加载中…</p>
        ) : orders.length === 0 ? (
          <p className="money-empty">暂无充值订单</p>
        ) : (
          orders.map((o) => {
            const [label, tone] = STATUS[o.status] ?? [o.status, 'muted'];
            return (
              <div key={o.id} className="money-entry" data-testid="recharge-order" data-order-id={o.id}>
                <div>
                  <div className="money-entry-title">
                    {o.package_name || 'AI 月度会员'} <span className={`money-tag ${tone}`}>{label}</span>
                  </div>
                  <div className="money-muted">
                    订单号 #{o.id} · {formatFullTime(o.created_at)}
                  </div>
                </div>
                <div className="money-entry-side">
                  {orderAmounts(o).map((t) => (
                    <div key={t}>{t}</div>
                  ))}
                  {o.status === 'pending' ? (
                    <button
                      type="button"
                      className="money-btn"
                      disabled={cancelling !== null}
                      onClick={() => setAsking(o)}
                    >
                      {cancelling === o.id ? '处理中…' : '取消订单'}
                    </button>
                  ) : null}
                </div>
              </div>
            );
          })
        )}
      </div>
      <ConfirmDialog
        open={asking !== null}
        title="取消订单"
        description="取消后该待支付订单不可恢复，需要重新下单。"
        confirmText="取消订单"
        tone="danger"
        onConfirm={() => asking && void cancel(asking)}
        onCancel={() => setAsking(null)}
      />
    </Modal>
  );
}
