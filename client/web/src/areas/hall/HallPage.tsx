// The order hall ("接单大厅"): tab counts, five tabs of orders with sequence-guarded loads, the
// grab / accept / reject actions, the new-order alert and fresh marks fed by the workbench order
// map, and the chime switch. Shown at the order-center page for now.

import { useCallback, useEffect, useRef, useState } from 'react';
import { on } from '../../shared/events';
import { HttpError } from '../../shared/http';
import { EMPTY_ART, EmptyState, HALL_TABS, LoadNotice, Pager, type HallTabKey } from '../../shared/list';
import { useLatest } from '../../shared/load';
import { depositGate } from '../../shared/session';
import { useApp, useAppStore } from '../../shared/store';
import type { WorkbenchOrder } from '../../shared/store/sections/workbench';
import { ConfirmDialog } from '../../shared/ui';
import { marketApi, type Order, type Page, type PlatformPrice } from '../market';
import { QuickHallCards, RideTail, wallCount } from './rideSlots';
import { chimeEnabled, chimeNow, setChimeEnabled } from './chime';
import { HALL_NEW_ORDER } from './partnerSocket';
import { HallCard, type CardVariant } from './HallCard';
import './hall.css';

export const PAGE_SIZE = 10;
export const FRESH_MS = 9000;
const GATE_TEXT = '请先完成陪玩入驻并通过审核';
const KEPT_FIELDS = ['grabbed', 'candidates', 'grabbed_count', 'buyer_shares', 'accept_deadline'] as const;

type Counts = Record<HallTabKey, number>;
const NO_COUNTS: Counts = { random: 0, group: 0, tail: 0, designated: 0, history: 0 };

/** The tab an order of the store belongs to. */
export function tabOfOrder(o: { [key: string]: unknown }): HallTabKey {
  if (o.order_kind === 'group') return 'group';
  if (o.pool_source === 'random') return 'random';
  return 'designated';
}
const variantOf = (tab: HallTabKey): CardVariant =>
  tab === 'random' ? 'grab' : tab === 'history' ? 'done' : 'pending';
const noticeTab = (kind: unknown): HallTabKey | null =>
  kind === 'pool' || kind === 'quick' ? 'random' : kind === 'group' ? 'group' : kind === 'ride' ? 'tail' : null;
const pagedTab = (tab: HallTabKey) => tab === 'random' || tab === 'designated' || tab === 'history';

/** The tab counts' sources, each allowed to fail alone. */
const countParts = () =>
  Promise.allSettled([
    marketApi.orderPool(1, 1),
    marketApi.partnerOrders({ status: 'pending', page: 1, page_size: 50 }),
    marketApi.partnerOrders({ status: 'pending', origin: 'designated', page: 1, page_size: 1 }),
    marketApi.partnerOrders({ scope: 'history', page: 1, page_size: 1 }),
    wallCount(),
  ] as const);

async function loadTab(tab: HallTabKey, page: number): Promise<Page<Order> | null> {
  switch (tab) {
    case 'random':
      return marketApi.orderPool(page, PAGE_SIZE);
    case 'group': {
      const r = await marketApi.partnerOrders({ status: 'pending', page: 1, page_size: 50 });
      const items = (r?.items ?? []).filter((o) => o.order_kind === 'group');
      return { items, total: items.length };
    }
    case 'designated':
      return marketApi.partnerOrders({ status: 'pending', origin: 'designated', page, page_size: PAGE_SIZE });
    case 'history':
      return marketApi.partnerOrders({ scope: 'history', page, page_size: PAGE_SIZE });
    default:
      return null;
  }
}

interface Pending {
  kind: 'grab' | 'reject';
  order: Order;
}

export function OrderHall() {
  const store = useAppStore();
  const { showToast } = useApp((s) => s.actions.ui);
  const upsertOrder = useApp((s) => s.actions.workbench.upsertOrder);
  const [tab, setTab] = useState<HallTabKey>('random');
  const [page, setPage] = useState(1);
  const [list, setList] = useState<Order[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [gate, setGate] = useState(false);
  const [counts, setCounts] = useState<Counts>(NO_COUNTS);
  const [busyId, setBusyId] = useState<number | null>(null);
  const [fresh, setFresh] = useState<Record<number, true>>({});
  const [alert, setAlert] = useState<{ tab: HallTabKey; text: string } | null>(null);
  const [flagged, setFlagged] = useState<Partial<Record<HallTabKey, true>>>({});
  const [pending, setPending] = useState<Pending | null>(null);
  const [sound, setSound] = useState(chimeEnabled);
  const [prices, setPrices] = useState<Record<string, PlatformPrice | null>>({});
  const [quickCount, setQuickCount] = useState(0);
  const tabLoads = useLatest<Page<Order> | null>();
  const countLoads = useLatest<Awaited<ReturnType<typeof countParts>>>();
  const view = useRef({ tab, page });
  view.current = { tab, page };

  const recount = useCallback(
    () =>
      countLoads.run(countParts, ([pool, pend, des, hist, wall]) =>
        setCounts((c) => {
          const next = { ...c };
          if (pool.status === 'fulfilled') next.random = pool.value?.total ?? 0;
          if (pend.status === 'fulfilled')
            next.group = (pend.value?.items ?? []).filter((o) => o.order_kind === 'group').length;
          if (des.status === 'fulfilled') next.designated = des.value?.total ?? 0;
          if (hist.status === 'fulfilled') next.history = hist.value?.total ?? 0;
          if (wall.status === 'fulfilled') next.tail = wall.value;
          return next;
        }),
      ),
    [countLoads],
  );

  const reload = useCallback(async () => {
    const { tab: t, page: p } = view.current;
    setLoading(t !== 'tail');
    setError(null);
    setGate(false);
    await tabLoads.run(
      () => loadTab(t, p),
      (r) => {
        setList(r?.items ?? []);
        setTotal(r?.total ?? 0);
        setLoading(false);
      },
      (e) => {
        setList([]);
        setTotal(0);
        if (e instanceof HttpError && e.code === 'PROFILE_REQUIRED') setGate(true);
        else setError(e instanceof Error && e.message ? e.message : '加载失败');
        setLoading(false);
      },
    );
  }, [tabLoads]);

  useEffect(() => {
    void reload();
  }, [tab, page, reload]);
  useEffect(() => {
    void recount();
  }, [recount]);

  // The socket's new-order notice: recount, and reload the tab it belongs to when shown.
  useEffect(
    () =>
      on(HALL_NEW_ORDER, (d) => {
        void recount();
        if (noticeTab(d?.kind) === view.current.tab && d?.kind !== 'quick') void reload();
      }),
    [recount, reload],
  );

  // Fresh marks and the alert fade after 9 s.
  const timers = useRef<number[]>([]);
  useEffect(() => () => timers.current.forEach((t) => window.clearTimeout(t)), []);
  const later = (fn: () => void) => timers.current.push(window.setTimeout(fn, FRESH_MS));

  // The store's order map: the newest order alerts its tab or joins the list; every change
  // refreshes the cards and drops those no longer pending.
  const newest = useRef<string | null>(null);
  useEffect(() => {
    const apply = (orders: Record<string, WorkbenchOrder>, first: boolean) => {
      const all = Object.values(orders);
      let top: WorkbenchOrder | null = null;
      for (const o of all) if (!top || String(o.updated_at ?? '') > String(top.updated_at ?? '')) top = o;
      const key = top ? `${top.id}@${top.updated_at ?? ''}` : null;
      const { tab: t } = view.current;
      if (!first && top && key !== newest.current) {
        const target = tabOfOrder(top);
        if (target !== t) {
          const o = top as Order;
          const text = `收到新订单 · ${o.game ?? ''} · ${o.counterparty?.nickname || '用户'} · 收益 ${o.stones_amount ?? 0} 灵石`;
          setAlert({ tab: target, text });
          setFlagged((f) => ({ ...f, [target]: true }));
          later(() => setAlert((a) => (a && a.text === text ? null : a)));
        } else if (t !== 'history' && top.status === 'pending') {
          const o = top as Order;
          setList((l) => (l.some((x) => x.id === o.id) ? l : [o, ...l]));
          setFresh((f) => ({ ...f, [o.id]: true }));
          later(() =>
            setFresh((f) => {
              const { [o.id]: _gone, ...rest } = f;
              return rest;
            }),
          );
        }
      }
      newest.current = key;
      setList((l) => {
        let changed = false;
        const next: Order[] = [];
        for (const item of l) {
          const s = orders[String(item.id)];
          if (!s) {
            next.push(item);
            continue;
          }
          changed = true;
          if (t !== 'history' && s.status !== 'pending') continue;
          const merged = { ...item, ...s } as Order;
          for (const k of KEPT_FIELDS)
            if (s[k] === undefined && item[k] !== undefined) (merged as Record<string, unknown>)[k] = item[k];
          next.push(merged);
        }
        return changed ? next : l;
      });
    };
    apply(store.getState().workbench.orders, true);
    return store.subscribe((s, prev) => {
      if (s.workbench.orders !== prev.workbench.orders) apply(s.workbench.orders, false);
    });
  }, [store]);

  // The platform price of unpaid orders' games, once per game.
  useEffect(() => {
    const games = [
      ...new Set(
        list.filter((o) => o.status === 'pending_payment' || o.pay_status === 'unpaid').map((o) => o.game ?? ''),
      ),
    ].filter((g) => g && !(g in prices));
    for (const g of games) {
      setPrices((p) => ({ ...p, [g]: null }));
      marketApi.platformPrice(g).then(
        (r) => setPrices((p) => ({ ...p, [g]: r })),
        () => {},
      );
    }
  }, [list, prices]);

  const switchTab = (t: HallTabKey) => {
    if (t === tab) return;
    tabLoads.cancel();
    setList([]);
    setTotal(0);
    setError(null);
    setGate(false);
    setPage(1);
    setTab(t);
    setFlagged((f) => {
      const { [t]: _seen, ...rest } = f;
      return rest;
    });
    if (alert?.tab === t) setAlert(null);
  };

  const fail = (e: unknown, reloadCodes = false) => {
    showToast({ message: e instanceof Error && e.message ? e.message : '操作失败', type: 'error' });
    if (reloadCodes && e instanceof HttpError && (e.code === 'ORDER_POOL_GONE' || e.code === 'ORDER_GRAB_EXPIRED'))
      void reload();
  };
  const removeCard = (id: number) => {
    setList((l) => l.filter((o) => o.id !== id));
    setTotal((n) => Math.max(0, n - 1));
  };

  const grab = async (o: Order) => {
    setBusyId(o.id);
    try {
      const r = await depositGate(() => marketApi.grabOrder(o.id));
      if (o.order_kind === 'group') {
        removeCard(o.id);
        upsertOrder({ ...o, ...(r ?? {}) });
        showToast({ message: '抢单成功，该拼单已指派给你，请在接单时限内接受', type: 'success' });
        void recount();
        void reload();
      } else {
        const grabbed = {
          ...o,
          ...(r ?? {}),
          grabbed: true,
          grabbed_count: Math.max(Number(r?.grabbed_count ?? 0), Number(o.grabbed_count ?? 0) + 1),
        } as Order;
        setList((l) => l.map((x) => (x.id === o.id ? grabbed : x)));
        upsertOrder(grabbed);
        showToast({ message: '已抢单，等待用户选择', type: 'success' });
      }
    } catch (e) {
      fail(e, true);
    } finally {
      setBusyId(null);
    }
  };

  const accept = async (o: Order) => {
    setBusyId(o.id);
    try {
      const r = await depositGate(() => marketApi.acceptOrder(o.id));
      if (r) upsertOrder(r);
      removeCard(o.id);
      showToast({ message: `订单 #${o.id} 已接单`, type: 'success' });
      void recount();
    } catch (e) {
      fail(e);
    } finally {
      setBusyId(null);
    }
  };

  const reject = async (o: Order) => {
    setBusyId(o.id);
    try {
      const r = await depositGate(() => marketApi.cancelOrder(o.id, '陪玩拒绝'));
      if (r && typeof r === 'object' && 'id' in r) upsertOrder(r);
      removeCard(o.id);
      showToast({ message: `订单 #${o.id} 已拒绝`, type: 'success' });
      void recount();
    } catch (e) {
      fail(e);
    } finally {
      setBusyId(null);
    }
  };

  const confirmPending = () => {
    const p = pending;
    setPending(null);
    if (!p) return;
    void (p.kind === 'grab' ? grab(p.order) : reject(p.order));
  };

  const toggleSound = () => {
    const on = !sound;
    setChimeEnabled(on);
    setSound(on);
    showToast({ message: on ? '已开启新订单提示音' : '已关闭提示音', type: 'info' });
    if (on) chimeNow();
  };

  const tabInfo = HALL_TABS.find((t) => t.key === tab)!;
  const pages = Math.max(1, Math.ceil(total / PAGE_SIZE));
  const group = pending?.order.order_kind === 'group';

  return (
    <section className="hall-page" data-testid="order-hall">
      <header className="hall-head">
        <h2>接单大厅</h2>
        <button
          type="button"
          className="hall-sound"
          aria-pressed={sound}
          onClick={toggleSound}
          data-testid="hall-sound"
        >
          提示音 {sound ? '开' : '关'}
        </button>
      </header>
      <div className="hall-alert-slot" aria-live="polite">
        {alert ? (
          <div className="hall-alert" role="alert" data-testid="hall-alert">
            <span>{alert.text}</span>
            <button type="button" className="hall-btn primary" onClick={() => switchTab(alert.tab)}>
              立即查看
            </button>
            <button type="button" className="hall-btn" aria-label="关闭提示" onClick={() => setAlert(null)}>
              ✕
            </button>
          </div>
        ) : null}
      </div>
      <nav className="hall-tabs" role="tablist">
        {HALL_TABS.map((t) => (
          <button
            key={t.key}
            type="button"
            role="tab"
            aria-selected={t.key === tab}
            className={t.key === tab ? 'hall-tab active' : 'hall-tab'}
            data-hall-tab={t.key}
            onClick={() => {
              switchTab(t.key);
              if (t.key === tab) void recount();
            }}
          >
            {t.label}（{counts[t.key] + (t.key === 'random' ? quickCount : 0)}）
            {flagged[t.key] || alert?.tab === t.key ? <i className="hall-dot" data-testid="hall-dot" /> : null}
          </button>
        ))}
      </nav>
      {gate ? (
        <div className="hall-gate" data-testid="hall-gate">
          {GATE_TEXT}
        </div>
      ) : (
        <>
          <LoadNotice loading={loading} error={error} onRetry={() => void reload()} />
          {tab === 'tail' ? <RideTail onChanged={() => void recount()} /> : null}
          <div className="hall-list">
            {tab === 'random' ? <QuickHallCards show={page === 1} onCount={setQuickCount} /> : null}
            {list.map((o) => (
              <HallCard
                key={o.id}
                order={o}
                variant={variantOf(tab)}
                busy={busyId === o.id}
                fresh={!!fresh[o.id]}
                price={prices[o.game ?? ''] ?? null}
                onGrab={() => setPending({ kind: 'grab', order: o })}
                onAccept={() => void accept(o)}
                onReject={() => setPending({ kind: 'reject', order: o })}
                onDeadline={() => {
                  if (tab === 'random' || tab === 'group') void reload();
                }}
              />
            ))}
          </div>
          {tab !== 'tail' &&
          !loading &&
          !error &&
          list.length === 0 &&
          !(tab === 'random' && page === 1 && quickCount > 0) ? (
            <EmptyState art={EMPTY_ART.orders} text={`${tabInfo.emptyTitle} · ${tabInfo.emptyHint}`} />
          ) : null}
          {tab === 'history' && total > (page - 1) * PAGE_SIZE + list.length ? (
            <p className="hall-more">还有更早的订单，请翻页查看</p>
          ) : null}
          {pagedTab(tab) ? <Pager page={page} totalPages={pages} onPage={setPage} /> : null}
        </>
      )}
      <ConfirmDialog
        open={pending !== null}
        title={pending?.kind === 'grab' ? '确认抢单' : '确认拒绝该订单'}
        description={
          pending?.kind === 'grab'
            ? group
              ? '拼单先抢先得：确认后这张拼单立即指派给你，请在接单时限内接受，逾期会自动退回买家。'
              : '抢单后老板会在所有抢单陪玩中挑选，被选中即可开始服务。'
            : group
              ? '拒绝后拼单将取消，已支付买家会全额退款；频繁拒绝会影响派单优先级。'
              : '拒绝后订单会回到大厅，由其他陪玩接单；频繁拒绝会影响派单优先级。'
        }
        confirmText={pending?.kind === 'grab' ? '确认抢单' : '确认拒绝'}
        cancelText="再想想"
        onConfirm={confirmPending}
        onCancel={() => setPending(null)}
      />
    </section>
  );
}

export default function HallPage() {
  return <OrderHall />;
}
