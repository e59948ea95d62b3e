// The order center "订单中心": segments "拼单池" (the quick-order resume bar, the joinable pool,
// my groups and my rides) and "接单大厅" (the order hall). The pool loads only while its segment
// shows; "＋ 发起拼单" opens the order wizard.

import { useCallback, useEffect, useMemo, useState } from 'react';
import { useShell, type OrderCenterParams, type PageProps } from '../../platform';
import { useLatest, useLoad } from '../../shared/load';
import { useApp } from '../../shared/store';
import { OrderHall } from '../hall';
import { marketApi, type Order } from '../market';
import { OrderDetail } from './OrderDetail';
import { groupPool, myGroups } from './groupApi';
import { GroupConfirm, GroupDetail, JoinDialog, MyGroupCard, PoolCard } from './Groups';
import { ACTIVE_GROUP, type GroupOrder } from './rules';
import { orderCenterSlots } from './slots';
import './orders.css';

export type Segment = 'pool' | 'hall';
export const POOL_SHOWN = 6;

/** Pool groups a caller may join: forming, with a free seat, not started by him, not his. */
export function joinableGroups(
  pool: readonly GroupOrder[],
  mine: readonly GroupOrder[],
  me: number | null,
): GroupOrder[] {
  const own = new Set(mine.map((g) => g.id));
  return pool.filter(
    (g) => g.status === 'forming' && g.joined_count < g.seat_count && g.initiator_user_id !== me && !own.has(g.id),
  );
}
export function activeGroups(mine: readonly GroupOrder[]): GroupOrder[] {
  return mine
    .filter((g) => ACTIVE_GROUP.has(g.status))
    .sort((a, b) => (Date.parse(a.expires_at) || 0) - (Date.parse(b.expires_at) || 0));
}

export default function OrderCenterPage({ params }: PageProps<OrderCenterParams>) {
  const shell = useShell();
  const me = useApp((s) => s.auth.user?.id ?? null);
  const { showToast } = useApp((s) => s.actions.ui);
  const toast = useCallback(
    (message: string, type: 'success' | 'error' | 'info' = 'info') => showToast({ message, type }),
    [showToast],
  );
  const [segment, setSegment] = useState<Segment>(params?.segment === 'hall' ? 'hall' : 'pool');
  const [mine, setMine] = useState<GroupOrder[]>([]);
  const [reload, setReload] = useState(0);
  const [joining, setJoining] = useState<GroupOrder | null>(null);
  const [detail, setDetail] = useState<GroupOrder | null>(null);
  const [confirm, setConfirm] = useState<{ kind: 'leave' | 'convert'; group: GroupOrder } | null>(null);
  const orderLoads = useLatest<Order>();
  const groupLoads = useLatest<GroupOrder[]>();
  const refresh = useCallback(() => setReload((n) => n + 1), []);

  useEffect(() => {
    if (params?.segment === 'hall') setSegment('hall');
  }, [params?.segment]);

  // Opened on an order (another page's link): its detail over the center.
  const [order, setOrder] = useState<Order | null>(null);
  const orderId = params?.orderId;
  useEffect(() => {
    if (!orderId) return;
    void orderLoads.run(
      () => marketApi.getOrder(orderId),
      setOrder,
      (e) => toast(e instanceof Error && e.message ? e.message : '加载失败', 'error'),
    );
    return () => orderLoads.cancel();
  }, [orderId, toast, orderLoads]);

  useEffect(() => {
    void groupLoads.run(myGroups, setMine, () => toast('拼单加载失败', 'error'));
    return () => groupLoads.cancel();
  }, [reload, toast, groupLoads]);

  // The open groups, while their segment is shown; a failed load shows none.
  const poolLoad = useLoad(
    () => (segment === 'pool' ? groupPool().catch((): GroupOrder[] => []) : null),
    // `reload` is the refresh counter: a new value loads the pool again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [segment, reload],
    [] as GroupOrder[],
  );
  const pool = poolLoad.data;
  const poolLoading = poolLoad.loading;

  const joinable = useMemo(() => joinableGroups(pool, mine, me), [pool, mine, me]);
  const active = useMemo(() => activeGroups(mine), [mine]);
  const { rides: Rides, resumeBar: ResumeBar } = orderCenterSlots();

  return (
    <section className="oc-page" data-testid="order-center">
      <nav className="oc-segments" role="tablist" aria-label="订单中心">
        {(
          [
            ['pool', '拼单池'],
            ['hall', '接单大厅'],
          ] as const
        ).map(([key, label]) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={segment === key}
            data-segment={key}
            className={`oc-seg${segment === key ? ' on' : ''}`}
            onClick={() => setSegment(key)}
          >
            {label}
          </button>
        ))}
      </nav>
      {segment === 'hall' ? (
        <OrderHall />
      ) : (
        <div className="oc-pool" data-testid="group-pool">
          {ResumeBar ? <ResumeBar userId={me} /> : null}
          <div className="oc-bar">
            <b data-testid="pool-count">共 {joinable.length} 个拼单还在招人</b>
            <span>拼单为客拉客，成团前随时可退出、已付金额全额退回</span>
            <button type="button" className="ord-link" onClick={() => shell.navigate({ page: 'quick' })}>
              ＋ 发起拼单
            </button>
          </div>
          {poolLoading && pool.length === 0 ? (
            <p className="ord-empty">加载中…</p>
          ) : joinable.length === 0 ? (
            <div className="ord-empty">
              <p>暂时没有可加入的拼单</p>
              <small>发起一单等队友吧</small>
            </div>
          ) : (
            <div className="grp-grid">
              {joinable.slice(0, POOL_SHOWN).map((g) => (
                <PoolCard key={g.id} group={g} onJoin={() => setJoining(g)} onExpire={refresh} />
              ))}
            </div>
          )}
          {active.length > 0 ? (
            <>
              <h3 className="oc-h">
                我的拼单 <small>{active.length}</small>
              </h3>
              <div className="grp-grid">
                {active.map((g) => (
                  <MyGroupCard
                    key={g.id}
                    group={g}
                    me={me}
                    onDetail={() => setDetail(g)}
                    onLeave={() => setConfirm({ kind: 'leave', group: g })}
                    onConvert={() => setConfirm({ kind: 'convert', group: g })}
                    onExpire={refresh}
                  />
                ))}
              </div>
            </>
          ) : null}
          {Rides ? <Rides userId={me} /> : null}
        </div>
      )}
      {joining ? (
        <JoinDialog
          group={joining}
          me={me}
          onClose={() => setJoining(null)}
          onJoined={(text) => {
            setJoining(null);
            toast(text, 'success');
            refresh();
          }}
        />
      ) : null}
      {detail ? (
        <GroupDetail
          group={detail}
          me={me}
          toast={toast}
          onClose={() => setDetail(null)}
          onChanged={refresh}
          onLeave={() => setConfirm({ kind: 'leave', group: detail })}
          onConvert={() => setConfirm({ kind: 'convert', group: detail })}
        />
      ) : null}
      {order ? (
        <OrderDetail
          order={order}
          toast={toast}
          onClose={() => setOrder(null)}
          onChanged={(o) => setOrder((cur) => (cur ? { ...cur, ...o } : cur))}
        />
      ) : null}
      {confirm ? (
        <GroupConfirm
          kind={confirm.kind}
          group={confirm.group}
          toast={toast}
          onClose={() => setConfirm(null)}
          onDone={() => {
            setDetail(null);
            refresh();
          }}
        />
      ) : null}
    </section>
  );
}
