// "我的顺风单": the caller's active ride requests by play time, each with its countdown, escrowed
// bid and the cancellation (full refund while open, 80 % once a partner accepted).

import { useCallback, useEffect, useRef, useState } from 'react';
import { DeadlineCountdown, LoadNotice } from '../../shared/list';
import { useLatest } from '../../shared/load';
import { useApp } from '../../shared/store';
import { ConfirmDialog } from '../../shared/ui';
import * as rideApi from './rides';
import {
  byPlayAt,
  cancelText,
  rideActive,
  rideCountdownLabel,
  rideErrorText,
  rideStatusLabel,
  rideTime,
  type RideRequest,
} from './rides';
import './rides.css';

export interface MyRidesProps {
  /** The number of active requests after every load (0 after a failure). */
  onCount?: (n: number) => void;
  /** Called after a cancellation. */
  onChanged?: () => void;
}

export function MyRides({ onCount, onChanged }: MyRidesProps) {
  const { showToast } = useApp((s) => s.actions.ui);
  const { updateUser } = useApp((s) => s.actions.auth);
  const [items, setItems] = useState<RideRequest[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const rides = useLatest<Awaited<ReturnType<typeof rideApi.mine>>>();
  const [asking, setAsking] = useState<RideRequest | null>(null);
  const [cancelling, setCancelling] = useState<number | null>(null);
  const count = useRef(onCount);
  count.current = onCount;

  const load = useCallback(() => {
    setLoading(true);
    setError(null);
    return rides.run(
      () => rideApi.mine(),
      ({ items: all }) => {
        const active = all.filter((r) => rideActive(r.status)).sort(byPlayAt);
        setItems(active);
        count.current?.(active.length);
        setLoading(false);
      },
      (e) => {
        setItems([]);
        setError(e instanceof Error && e.message ? e.message : '加载我的顺风单失败');
        count.current?.(0);
        setLoading(false);
      },
    );
  }, [rides]);
  useEffect(() => {
    void load();
  }, [load]);

  const cancel = async (r: RideRequest) => {
    setAsking(null);
    setCancelling(r.id);
    try {
      const reply = await rideApi.cancel(r.id);
      if (reply.balance_after !== null) updateUser({ stone_balance: reply.balance_after });
      const back =
        reply.request.refunded_stones > 0 ? reply.request.refunded_stones : (reply.refunded_stones ?? r.bid_stones);
      showToast({ message: `已取消顺风单，退回 ${back} 灵石`, type: 'success' });
      void load();
      onChanged?.();
    } catch (e) {
      showToast({ message: rideErrorText(e, '取消失败，请重试'), type: 'error' });
    } finally {
      setCancelling(null);
    }
  };

  if (!loading && !error && items.length === 0) return null;
  return (
    <section className="ride-section" data-testid="my-rides">
      <header>
        <h3>我的顺风单</h3>
        <span className="ride-muted">{loading ? '加载中…' : `${items.length} 条`}</span>
      </header>
      {error ? <LoadNotice loading={false} error={error} onRetry={() => void load()} /> : null}
      {items.map((r) => (
        <article key={r.id} className="ride-card" data-ride={r.id}>
          <div className="ride-card-head">
            <span className="ride-kind">顺风单</span>
            <b>
              #{r.id} · {r.game}
            </b>
            <span className="ride-status">{rideStatusLabel(r.status)}</span>
          </div>
          <div>
            <span className="ride-muted">{rideCountdownLabel(r.status)} </span>
            {r.status === 'assembled' || r.status === 'order_created' ? (
              '已成局'
            ) : (
              <DeadlineCountdown
                deadline={r.status === 'open' ? r.play_at : r.window_ends_at || r.play_at}
                onExpire={() => void load()}
              />
            )}
          </div>
          <div className="ride-muted">未拼满也照常开局，出价照付</div>
          <div>
            托管出价 <b>{r.bid_stones} 灵石</b> · {r.quantity} 小时 · 开打 {rideTime(r.play_at)}
          </div>
          {r.remark ? <div>备注：{r.remark}</div> : null}
          {r.order_id > 0 ? <div>已生成订单 #{r.order_id}</div> : null}
          {rideActive(r.status) ? (
            <div className="ride-foot">
              <button
                type="button"
                className="ui-btn ui-btn-ghost"
                disabled={cancelling === r.id}
                onClick={() => setAsking(r)}
              >
                {cancelling === r.id ? '取消中…' : '取消顺风单'}
              </button>
            </div>
          ) : null}
        </article>
      ))}
      <ConfirmDialog
        open={asking !== null}
        title={asking ? `取消顺风单 #${asking.id}？` : ''}
        description={asking ? cancelText(asking) : ''}
        confirmText="确认取消"
        cancelText="再想想"
        tone="danger"
        onConfirm={() => asking && void cancel(asking)}
        onCancel={() => setAsking(null)}
      />
    </section>
  );
}
