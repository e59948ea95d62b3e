// One assembly of the partner above the ride wall: status, window countdown, buyers and the
// total, the joined members and the compatible requests with "一键拼装". Reloads every 15 s
// while active; only the newest load is applied.

import { useCallback, useEffect, useRef, useState } from 'react';
import { DeadlineCountdown, LoadNotice } from '../../shared/list';
import { useLatest } from '../../shared/load';
import { useApp } from '../../shared/store';
import { ConfirmDialog } from '../../shared/ui';
import * as rideApi from './rides';
import {
  assemblyActive,
  assemblyStatusLabel,
  buyerLine,
  byPlayAt,
  rideErrorText,
  rideTime,
  type Assembly,
  type RideRequest,
} from './rides';

export const ASSEMBLY_POLL_MS = 15_000;

export interface AssemblyViewProps {
  assembly: Assembly;
  /** Every loaded answer, so the hall's list stays current. */
  onLoaded(a: Assembly): void;
  /** "返回需求墙": removes the view. */
  onClose(): void;
}

function Member({ r, children }: { r: RideRequest; children?: React.ReactNode }) {
  return (
    <div className="ride-line" data-member={r.id}>
      <span>
        {buyerLine(r)} · <b>{r.bid_stones} 灵石</b> · {r.quantity} 小时 · 开打 {rideTime(r.play_at)}
        {r.remark ? ` · ${r.remark}` : ''}
      </span>
      {children}
    </div>
  );
}

export function AssemblyView({ assembly: initial, onLoaded, onClose }: AssemblyViewProps) {
  const { showToast } = useApp((s) => s.actions.ui);
  const [a, setA] = useState(initial);
  const [members, setMembers] = useState<RideRequest[]>([]);
  const [recs, setRecs] = useState<RideRequest[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [asking, setAsking] = useState<RideRequest | null>(null);
  const [merging, setMerging] = useState<number | null>(null);
  const loads = useLatest<Awaited<ReturnType<typeof rideApi.assembly>>>();
  const passUp = useRef(onLoaded);
  passUp.current = onLoaded;

  const load = useCallback(
    () =>
      loads.run(
        () => rideApi.assembly(initial.id),
        (r) => {
          setA(r.assembly);
          setMembers([...r.requests].sort(byPlayAt));
          setRecs(r.recommendations);
          setError(null);
          setLoading(false);
          passUp.current(r.assembly);
        },
        (e) => {
          setError(rideErrorText(e, '加载拼装会话失败'));
          setLoading(false);
        },
      ),
    [initial.id, loads],
  );

  useEffect(() => {
    void load();
    return () => loads.cancel();
  }, [load, loads]);
  const ended = !!a.window_ends_at && !(Date.parse(a.window_ends_at) > Date.now());
  const live = assemblyActive(a.status) && !ended;
  useEffect(() => {
    if (!live) return;
    const t = window.setInterval(() => void load(), ASSEMBLY_POLL_MS);
    return () => window.clearInterval(t);
  }, [live, load]);

  const merge = async (r: RideRequest) => {
    setAsking(null);
    setMerging(r.id);
    try {
      await rideApi.accept(r.id);
      showToast({ message: `已拼入 · 需求 #${r.id} 进入本场拼单`, type: 'success' });
    } catch (e) {
      showToast({ message: rideErrorText(e, '拼装失败，请重试'), type: 'error' });
    } finally {
      setMerging(null);
      void load();
    }
  };

  const windowOpen = live && !!a.window_ends_at;
  return (
    <section className="ride-card ride-assembly" data-assembly={a.id}>
      <div className="ride-card-head">
        <span className="ride-kind">{assemblyStatusLabel(a)}</span>
        <b>
          拼单中 · {a.game} · 会话 #{a.id}
        </b>
        <button type="button" className="ui-btn ui-btn-ghost" style={{ marginLeft: 'auto' }} onClick={onClose}>
          返回需求墙
        </button>
      </div>
      {error ? <LoadNotice loading={false} error={error} onRetry={() => void load()} /> : null}
      <div className="ride-figures">
        <div>
          <span className="ride-muted">拼装窗口剩余</span>
          <b data-testid="assembly-window">
            {windowOpen ? <DeadlineCountdown deadline={a.window_ends_at} onExpire={() => void load()} /> : '已结束'}
          </b>
        </div>
        <div>
          <span className="ride-muted">成局人数</span>
          <b>
            {a.buyer_count} / {a.capacity}
          </b>
          <span className="ride-muted">未拼满也照常开局</span>
        </div>
        <div>
          <span className="ride-muted">预计总收入 Σ</span>
          <b>{a.total_stones} 灵石</b>
          <span className="ride-muted">{members.length || a.buyer_count} 位买家出价合计</span>
        </div>
      </div>
      {a.order_id > 0 ? (
        <div>
          <b>已生成订单 #{a.order_id}</b>{' '}
          <span className="ride-muted">拼单已收口，可前往订单中心查看后续服务状态。</span>
        </div>
      ) : null}
      <h4>
        已拼成员 <span className="ride-muted">{members.length} 位</span>
      </h4>
      {loading ? (
        <div className="ride-muted">加载拼装详情中…</div>
      ) : members.length === 0 ? (
        <div className="ride-muted">暂无已拼成员</div>
      ) : (
        members.map((r) => <Member key={r.id} r={r} />)
      )}
      <h4>
        兼容需求 · 一键拼装 <span className="ride-muted">{recs.length} 条可拼</span>
      </h4>
      {recs.map((r) => (
        <Member key={r.id} r={r}>
          <button
            type="button"
            className="ui-btn ui-btn-primary"
            disabled={merging === r.id}
            onClick={() => setAsking(r)}
          >
            {merging === r.id ? '拼装中…' : '一键拼装'}
          </button>
        </Member>
      ))}
      {live && recs.length === 0 && !loading ? (
        <div className="ride-muted">
          <b>暂无兼容需求</b> 窗口到点前有新需求会出现在这里；未拼满也按现有人数开局。
        </div>
      ) : null}
      <ConfirmDialog
        open={asking !== null}
        title={asking ? `一键拼装 · 需求 #${asking.id}` : ''}
        description={
          asking
            ? `将「${asking.game}」并入当前拼单：出价 ${asking.bid_stones} 灵石计入预计总收入；服务端会再次校验时段、门槛与容量。`
            : ''
        }
        confirmText="确认拼装"
        cancelText="取消"
        onConfirm={() => asking && void merge(asking)}
        onCancel={() => setAsking(null)}
      />
    </section>
  );
}
