// "我的订单": the caller's orders, 10 a page, with the actions each status allows, the live merge
// from the store's order map, the candidate picker, the transfer dialog, the cancel flow, the
// review dialog and the order detail.

import { useCallback, useEffect, useRef, useState } from 'react';
import { HttpError } from '../../shared/http';
import { EMPTY_ART, EmptyState, LoadNotice, OrderCard, orderButtonClass, Pager, dotDate } from '../../shared/list';
import { formatOrderAmount } from '../../shared/format';
import { useLoad } from '../../shared/load';
import { safeExternalUrl } from '../market';
import { useApp } from '../../shared/store';
import {
  BALANCE_TOO_LOW,
  guaranteeOrderText,
  hasMarkup,
  isGroupTaken,
  isUnpaid,
  marketApi,
  markupListBadge,
  ORDER_CHANGED,
  openExternal,
  statusListLabel,
  transferRefusalText,
  transferSecondsLeft,
  formatMinSec,
  type Order,
} from '../market';
import { canReview, panelModel, reviewStateText, ReviewDialog, ServiceTimePill, shortClock } from '../work';
import { messageOf } from './Modal';
import { CancelFlow, CandidatePicker, TransferDialog } from './OrderDialogs';
import { OrderDetail } from './OrderDetail';
import { candidateCount, isPickable, mergeStoreOrders, partnerName, revieweeLabel } from './rules';
import './orders.css';

export const PAGE_SIZE = 10;
const DONE = new Set(['settled', 'completed']);

export interface OrderListProps {
  onGoOrder?: () => void;
  onSupport(orderId: number): void;
  onVoice?: (order: Order) => void;
}

/** The voice-room link when it may be opened outside, else its plain text. */
export function VoiceRoomLink({ url, label = '语音房' }: { url: string; label?: string }) {
  const safe = safeExternalUrl(url);
  if (!safe)
    return (
      <span className="ord-room-text" data-testid="room-text">
        {label}：{url}
      </span>
    );
  return (
    <a
      href={safe}
      className="ord-room-link"
      data-testid="room-link"
      onClick={(e) => {
        e.preventDefault();
        openExternal(safe);
      }}
    >
      {label}
    </a>
  );
}

export function OrderList({ onGoOrder, onSupport, onVoice }: OrderListProps) {
  const me = useApp((s) => s.auth.user?.id ?? null);
  const storeOrders = useApp((s) => s.workbench.orders);
  const { showToast, openRecharge } = useApp((s) => s.actions.ui);
  const updateUser = useApp((s) => s.actions.auth.updateUser);
  const toast = useCallback(
    (message: string, type: 'success' | 'error' | 'info' = 'info') => showToast({ message, type }),
    [showToast],
  );

  const [page, setPage] = useState(1);
  const list = useLoad(
    () => marketApi.myOrders(page, PAGE_SIZE).then((r) => ({ items: r?.items ?? [], total: r?.total ?? 0 })),
    [page],
    { items: [] as Order[], total: 0 },
  );
  const { items, total } = list.data;
  const { loading, set: setList, reload } = list;
  const refresh = useCallback(() => void reload(), [reload]);
  const error = list.failed ? messageOf(list.error, '加载失败') : null;
  const setItems = useCallback(
    (f: (items: Order[]) => Order[]) => setList((d) => ({ ...d, items: f(d.items) })),
    [setList],
  );
  const [now, setNow] = useState(() => Date.now());
  const [detail, setDetail] = useState<Order | null>(null);
  const [picker, setPicker] = useState<Order | null>(null);
  const [transfer, setTransfer] = useState<Order | null>(null);
  const [cancelling, setCancelling] = useState<Order | null>(null);
  const [reviewing, setReviewing] = useState<Order | null>(null);
  const [busy, setBusy] = useState<number | null>(null);

  useEffect(() => {
    const t = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(t);
  }, []);

  // The store's copies of the caller's orders replace list items; new ones come first.
  const firstStore = useRef(true);
  useEffect(() => {
    if (firstStore.current) {
      firstStore.current = false;
      return;
    }
    setItems((list) => mergeStoreOrders(list, storeOrders, me));
    if (picker && storeOrders[String(picker.id)]) refresh();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [storeOrders]);

  // The picker follows its list item while its candidates change.
  useEffect(() => {
    if (!picker) return;
    const item = items.find((o) => o.id === picker.id);
    if (
      item &&
      (candidateCount(item) !== candidateCount(picker) ||
        (item.candidates?.length ?? 0) !== (picker.candidates?.length ?? 0))
    )
      setPicker(item);
  }, [items, picker]);

  const replace = useCallback(
    (o: Order) => {
      setItems((list) => list.map((x) => (x.id === o.id ? { ...x, ...o } : x)));
      setDetail((d) => (d && d.id === o.id ? { ...d, ...o } : d));
    },
    [setItems],
  );

  const pay = async (o: Order) => {
    setBusy(o.id);
    try {
      const r = await marketApi.payOrder(o.id);
      if (typeof r.balance_after === 'number') updateUser({ stone_balance: r.balance_after });
      toast(`订单 #${o.id} 已支付，等待陪玩接单`, 'success');
      refresh();
    } catch (e) {
      if (e instanceof HttpError && e.code === 'INSUFFICIENT_STONE_BALANCE') {
        toast(BALANCE_TOO_LOW, 'error');
        openRecharge();
      } else if (e instanceof HttpError && e.code === 'ORDER_NOT_PAYABLE') {
        toast(ORDER_CHANGED, 'error');
        refresh();
      } else toast(messageOf(e, '支付失败'), 'error');
    } finally {
      setBusy(null);
    }
  };
  const confirm = async (o: Order) => {
    setBusy(o.id);
    try {
      await marketApi.confirmOrder(o.id);
      toast('已确认结单 · 费用已结算给陪玩，7 天内可评价 / 申请售后', 'success');
      refresh();
    } catch (e) {
      toast(messageOf(e, '确认失败'), 'error');
    } finally {
      setBusy(null);
    }
  };
  const askCancel = (o: Order) => {
    if (isGroupTaken(o)) toast('陪玩已接单，成团后不能取消', 'error');
    else setCancelling(o);
  };

  const actions = (o: Order) => {
    const out: React.ReactNode[] = [];
    const b = (
      key: string,
      label: string,
      onClick: () => void,
      kind = 'ghost',
      extra: { disabled?: boolean; title?: string } = {},
    ) =>
      out.push(
        <button
          key={key}
          type="button"
          className={orderButtonClass(kind)}
          data-action={key}
          onClick={onClick}
          disabled={extra.disabled || busy === o.id}
          title={extra.title}
        >
          {label}
        </button>,
      );
    const note = (key: string, text: string) =>
      out.push(
        <span key={key} className="mord-note" data-action={key}>
          {text}
        </span>,
      );
    const pickable = isPickable(o);
    const done = DONE.has(o.status ?? '');
    if (pickable) {
      const n = candidateCount(o);
      b(
        'pick',
        `选择陪玩（${n}）`,
        () => setPicker(o),
        'primary',
        n === 0 ? { disabled: true, title: '还没有人抢单' } : {},
      );
    }
    if (o.status === 'in_progress' && onVoice) b('voice', '进入语音', () => onVoice(o), 'primary');
    b('detail', '详情', () => setDetail(o));
    if (o.status === 'pending_payment' && !pickable) b('pay', '确认支付', () => void pay(o), 'primary');
    if (o.transfer?.can_transfer) b('transfer', '转单', () => setTransfer(o));
    else if (o.status === 'in_progress' && o.transfer)
      note('transfer-blocked', transferRefusalText(o.transfer.block_reason));
    if (o.status === 'to_confirm') b('confirm', '确认结单', () => void confirm(o), 'primary');
    if (isGroupTaken(o)) note('no-cancel', '陪玩已接单 · 不可取消');
    else if (isUnpaid(o)) b('cancel', '取消', () => askCancel(o), 'danger');
    if (done) {
      if (canReview(o, now)) b('review', '评价', () => setReviewing(o), 'primary');
      else note('review-state', reviewStateText(o, now));
      b('support', '售后', () => onSupport(o.id));
    }
    return out;
  };

  const extras = (o: Order) => {
    const out: React.ReactNode[] = [];
    if (hasMarkup(o))
      out.push(
        <span key="markup" className="mord-badge">
          {markupListBadge(o)}
        </span>,
      );
    if (o.price_type === 'guarantee')
      out.push(
        <span key="guarantee" className="mord-badge">
          保底 {guaranteeOrderText(o)}
        </span>,
      );
    else out.push(<ServiceTimePill key="pill" order={o} />);
    const running = o.status === 'in_progress' || o.status === 'to_confirm';
    if (running && (Number(o['service_total_seconds']) || 0) > 0) {
      const m = panelModel(
        { ...o, service_status: (o['service_status'] as string | undefined) || 'preparing' },
        now,
      ).model;
      out.push(
        <span key="left" className="mord-badge" data-testid="service-left">
          剩余 {shortClock(m.remaining)}
        </span>,
      );
    }
    const units = Number(o['service_total_units']) || 0;
    if (running && o.price_type === 'match' && units > 0)
      out.push(
        <span key="units" className="mord-badge">
          已完成 {Number(o['service_used_units']) || 0}/{units} 局
        </span>,
      );
    if (o.voice_room_url) out.push(<VoiceRoomLink key="room" url={o.voice_room_url} />);
    if (o.pay_status === 'refunding')
      out.push(
        <span key="refund" className="mord-badge warn">
          退款处理中
        </span>,
      );
    if (o.transfer?.can_transfer)
      out.push(
        <span key="transfer" className="mord-badge" data-testid="transfer-left">
          10 分钟内可换人 · 剩余 {formatMinSec(transferSecondsLeft(o, now))}
        </span>,
      );
    return out.length ? <div className="ord-extras">{out}</div> : null;
  };

  const pages = Math.max(1, Math.ceil(total / PAGE_SIZE));
  return (
    <section className="ord-list" data-testid="order-list">
      <LoadNotice loading={loading && items.length === 0} error={error} onRetry={refresh} />
      {!loading && !error && items.length === 0 ? (
        <EmptyState
          art={EMPTY_ART.orders}
          text="没有查询到订单"
          actionLabel="去下一单"
          onAction={() => (onGoOrder ? onGoOrder() : toast('去左侧「陪玩」挑一位陪玩即可下单', 'info'))}
        />
      ) : null}
      {items.map((o) => {
        const st = statusListLabel(o.status);
        return (
          <div key={o.id} data-order={o.id} data-status={o.status}>
            <OrderCard
              game={o.game ?? ''}
              orderNo={o.id}
              whoLabel="接单人"
              who={partnerName(o)}
              date={dotDate(o.accepted_at || o.created_at)}
              payText={formatOrderAmount(o)}
              statusLabel={st.label}
              statusTone={st.tone}
              highlight={o.status === 'to_confirm'}
              extra={extras(o)}
              actions={actions(o)}
            />
          </div>
        );
      })}
      <Pager page={page} totalPages={pages} onPage={setPage} />
      {picker ? (
        <CandidatePicker
          order={picker}
          toast={toast}
          onClose={() => setPicker(null)}
          onPicked={(o) => {
            setPicker(null);
            replace(o);
            refresh();
            toast('已选择陪玩，等待接单', 'success');
          }}
          onFailed={() => {
            setPicker(null);
            refresh();
          }}
          onNeedRecharge={openRecharge}
        />
      ) : null}
      {transfer ? (
        <TransferDialog
          order={transfer}
          toast={toast}
          onClose={() => setTransfer(null)}
          onTransferred={(r) => {
            setTransfer(null);
            if (r?.order) setPicker(r.order);
            refresh();
          }}
        />
      ) : null}
      {cancelling ? (
        <CancelFlow order={cancelling} toast={toast} onClose={() => setCancelling(null)} onDone={() => refresh()} />
      ) : null}
      {reviewing ? (
        <ReviewDialog
          orderId={reviewing.id}
          revieweeLabel={revieweeLabel(reviewing)}
          perspective="customer"
          showToast={toast}
          onClose={() => setReviewing(null)}
          onSubmitted={() => {
            replace({ ...reviewing, has_reviewed: true });
            setReviewing(null);
            refresh();
          }}
        />
      ) : null}
      {detail ? (
        <OrderDetail
          order={detail}
          toast={toast}
          onClose={() => setDetail(null)}
          onChanged={(o) => {
            replace(o);
            refresh();
          }}
          onTransferred={(r) => {
            if (r?.order) setPicker(r.order);
            refresh();
          }}
          onReviewed={(o) => {
            replace({ ...o, has_reviewed: true });
            refresh();
          }}
        />
      ) : null}
    </section>
  );
}
