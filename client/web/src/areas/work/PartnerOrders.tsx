// The partner's orders: the tab, the list with its row modal, and the order card with every
// action (accept, reject, complete, guarantee result, settle, review, free order, voice).

import './work.css';
import { useCallback, useEffect, useState } from 'react';
import { openVoiceWindow } from '../../generated/commands';
import { formatOrderAmount, formatOrderPrice, hhmm, orderDisplayId, parseServerTime } from '../../shared/format';
import { STONE_ICON, TextPrompt } from '../../shared/list';
import { useLatest } from '../../shared/load';
import { depositGate } from '../../shared/session';
import { selectIncomingPlayOrders, useApp, useAppStore } from '../../shared/store';
import {
  canFreeOrder,
  GameIcon,
  GUARANTEE_RESULT_NEEDED,
  marketApi,
  openExternal,
  safeExternalUrl,
  type Order,
} from '../market';
import { Box, messageOf, type ShowToast } from './Box';
import { FreeOrderDialog, PartyChip, ReviewDialog, ServiceTimePill, ServiceTimerPanel } from './OrderParts';
import {
  dotDateOf,
  guaranteeFacts,
  guaranteeResult,
  listStatusText,
  partnerStatus,
  TRANSFER_REASON_LABEL,
  VOICE_PLATFORM_LABEL,
} from './rules';
import { canReview, isTimed, reviewStateText } from './timer';

export const enterOrderVoice = (id: number) =>
  openVoiceWindow({
    channel: `velq_order_${id}`,
    partnerName: '用户',
    isTrial: false,
    orderId: id,
    speaker: 'companion',
  }).catch(() => {});

// ---------------------------------------------------------------- card

export interface PartnerOrderCardProps {
  order: Order;
  showToast: ShowToast;
  onChanged: (o: Order) => void;
  onReload: () => void;
  onEnterVoice?: (id: number) => void;
}

export function PartnerOrderCard({ order: o, showToast, onChanged, onReload, onEnterVoice }: PartnerOrderCardProps) {
  const [busy, setBusy] = useState(false);
  const [rejecting, setRejecting] = useState(false);
  const [resultOpen, setResultOpen] = useState(false);
  const [resultText, setResultText] = useState('');
  const [reviewOpen, setReviewOpen] = useState(false);
  const [reviewed, setReviewed] = useState(false);
  const [freeOpen, setFreeOpen] = useState(false);
  const guarantee = o.price_type === 'guarantee';
  const timed = isTimed(o);
  const status = partnerStatus(o.status);

  const act = async (call: () => Promise<Order>, ok?: string) => {
    setBusy(true);
    try {
      const next = await depositGate(call);
      if (next) onChanged(next);
      if (ok) showToast(ok, 'success');
      return true;
    } catch (e) {
      showToast(messageOf(e, '操作失败'), 'error');
      return false;
    } finally {
      setBusy(false);
    }
  };

  const submitResult = async () => {
    const n = guaranteeResult(resultText);
    if (n === null) return showToast(GUARANTEE_RESULT_NEEDED, 'error');
    if (await act(() => marketApi.completeOrder(o.id, n))) setResultOpen(false);
  };

  const room = (o.voice_room_url ?? '').trim();
  const platform = o.voice_room_platform ? (VOICE_PLATFORM_LABEL[o.voice_room_platform] ?? '语音房') : '语音房';
  const created = parseServerTime(o.created_at);
  const reasonCode = typeof o['transfer_reason_code'] === 'string' ? (o['transfer_reason_code'] as string) : '';
  const reasonText = typeof o['transfer_reason_text'] === 'string' ? (o['transfer_reason_text'] as string) : '';
  const isReviewed = reviewed || o.has_reviewed === true;
  const reviewable = { ...o, has_reviewed: isReviewed };
  const counterparty = o.counterparty ?? null;

  return (
    <article
      className={`work-card${o.status === 'in_progress' || o.status === 'to_confirm' ? ' hl' : ''}`}
      data-testid="partner-order-card"
      data-order-id={o.id}
    >
      <div className="work-card-head">
        <PartyChip
          party={counterparty ? { ...counterparty, user_id: o.user_id ?? null } : { user_id: o.user_id ?? null }}
          fallbackName={`客户#${o.user_id ?? ''}`}
        />
        <span className={`work-badge ${status.tone}`}>{status.label}</span>
        {(o.refunded_amount ?? 0) > 0 ? (
          <span className="work-badge warning">已免单 {o.refunded_amount} 灵石</span>
        ) : null}
        {(o.customer_markup_stones ?? 0) > 0 ? (
          <span className="work-badge accent">+{o.customer_markup_stones} 灵石加价</span>
        ) : null}
      </div>
      <div className="work-card-body">
        <div className="work-facts">
          <span>{o.game ?? ''}</span>
          <span>
            {guarantee ? guaranteeFacts(o) : `×${o.quantity ?? 0}${o.price_type === 'duration' ? '小时' : '局'}`}
          </span>
          <span>订单号 #{o.id}</span>
          {room && safeExternalUrl(room) ? (
            <a
              href={safeExternalUrl(room)!}
              onClick={(e) => {
                e.preventDefault();
                openExternal(room);
              }}
            >
              {platform} · {room}
            </a>
          ) : room ? (
            <span>
              {platform} · {room}
            </span>
          ) : null}
          {!guarantee ? <ServiceTimePill order={o} /> : null}
        </div>
        <div className="work-price">
          <div>{formatOrderPrice(o)}</div>
          <div className="work-muted">{created ? hhmm(created) : ''}</div>
        </div>
      </div>
      {o.status === 'transferred' ? (
        <div className="work-note">
          本单不收费、不计投诉、不影响评级
          {reasonCode
            ? ` 原因：${TRANSFER_REASON_LABEL[reasonCode] ?? reasonCode}${reasonText ? ` · 备注：${reasonText}` : ''}`
            : ''}
        </div>
      ) : null}
      {!guarantee && o.status === 'in_progress' ? (
        <ServiceTimerPanel order={o} role="runner" onChanged={onChanged} />
      ) : null}
      <div className="work-actions">
        {o.status === 'pending' ? (
          <>
            <button
              type="button"
              className="ui-btn ui-btn-primary"
              disabled={busy}
              onClick={() => void act(() => marketApi.acceptOrder(o.id))}
            >
              接单
            </button>
            <button type="button" className="ui-btn ui-btn-ghost" disabled={busy} onClick={() => setRejecting(true)}>
              拒绝
            </button>
          </>
        ) : null}
        {o.status === 'in_progress' ? (
          <>
            {onEnterVoice ? (
              <button type="button" className="ui-btn ui-btn-ghost" disabled={busy} onClick={() => onEnterVoice(o.id)}>
                进入语音
              </button>
            ) : null}
            {guarantee ? (
              <button
                type="button"
                className="ui-btn ui-btn-primary"
                disabled={busy}
                onClick={() => setResultOpen(true)}
              >
                完成并填写实际带出
              </button>
            ) : null}
            {!guarantee && !timed ? (
              <button
                type="button"
                className="ui-btn ui-btn-primary"
                disabled={busy}
                onClick={() => void act(() => marketApi.orderAction(o.id, 'complete', {}))}
              >
                完成
              </button>
            ) : null}
          </>
        ) : null}
        {o.status === 'to_confirm' ? (
          <button
            type="button"
            className="ui-btn ui-btn-primary"
            disabled={busy}
            onClick={() => void act(() => marketApi.confirmOrder(o.id), `订单 #${o.id} 已结算`)}
          >
            确认完成
          </button>
        ) : null}
        {o.status === 'settled' || o.status === 'completed' ? (
          canReview(reviewable, Date.now()) ? (
            <button type="button" className="ui-btn ui-btn-ghost" disabled={busy} onClick={() => setReviewOpen(true)}>
              评价客户
            </button>
          ) : (
            <span className="work-muted">{reviewStateText(reviewable, Date.now())}</span>
          )
        ) : null}
        {canFreeOrder(o) ? (
          <button type="button" className="ui-btn ui-btn-ghost" disabled={busy} onClick={() => setFreeOpen(true)}>
            免单
          </button>
        ) : null}
      </div>
      <TextPrompt
        open={rejecting}
        title="拒绝订单"
        label="拒绝原因"
        placeholder="不填则记为「陪玩取消」"
        required={false}
        confirmText="确认拒绝"
        tone="danger"
        onCancel={() => setRejecting(false)}
        onConfirm={(text) => {
          setRejecting(false);
          void act(() => marketApi.cancelOrder(o.id, text || '陪玩取消'));
        }}
      />
      {resultOpen ? (
        <Box
          title={`填写服务结果（保 ${o.quantity ?? 0} 万）`}
          testId="guarantee-result"
          onClose={() => setResultOpen(false)}
        >
          <label className="work-field">
            实际带出（万哈夫币）*
            <input
              type="number"
              min={0}
              step={1}
              value={resultText}
              onChange={(e) => setResultText(e.target.value)}
              aria-label="实际带出（万哈夫币）"
            />
          </label>
          <div className="work-actions">
            <button type="button" className="ui-btn ui-btn-ghost" onClick={() => setResultOpen(false)}>
              取消
            </button>
            <button type="button" className="ui-btn ui-btn-primary" disabled={busy} onClick={() => void submitResult()}>
              提交并完成
            </button>
          </div>
        </Box>
      ) : null}
      {reviewOpen ? (
        <ReviewDialog
          orderId={o.id}
          revieweeLabel="客户"
          perspective="service"
          showToast={showToast}
          onClose={() => setReviewOpen(false)}
          onSubmitted={() => {
            setReviewed(true);
            setReviewOpen(false);
          }}
        />
      ) : null}
      {freeOpen ? (
        <FreeOrderDialog
          order={o}
          showToast={showToast}
          onChanged={onChanged}
          onClose={() => setFreeOpen(false)}
          onConflict={onReload}
        />
      ) : null}
    </article>
  );
}

// ---------------------------------------------------------------- list

export interface PartnerOrderListProps extends Omit<PartnerOrderCardProps, 'order'> {
  orders: Order[];
}

export function PartnerOrderList({ orders, ...cardProps }: PartnerOrderListProps) {
  const [openId, setOpenId] = useState<number | null>(null);
  const open = orders.find((o) => o.id === openId) ?? null;
  return (
    <section className="work-section" data-testid="partner-order-list">
      <div className="work-section-head">
        <h3>我接到的订单</h3>
        <button
          type="button"
          className="work-link"
          onClick={() => cardProps.showToast('全部接单记录 · 下一批原型交付')}
        >
          查看全部 ›
        </button>
      </div>
      {orders.length === 0 ? (
        <div className="work-empty">
          <div>暂无订单</div>
          <div className="work-muted">上线后新订单会实时显示</div>
        </div>
      ) : (
        orders.map((o) => (
          <button
            type="button"
            key={o.id}
            className="work-row"
            data-testid="partner-order-row"
            data-order-id={o.id}
            onClick={() => setOpenId(o.id)}
          >
            <GameIcon name={o.game ?? ''} />
            <span className="work-row-main">
              <span>订单号：{orderDisplayId(o)}</span>
              <span className="work-muted">
                下单用户：{o.counterparty?.nickname || '--'} · {dotDateOf(o.created_at)}
              </span>
            </span>
            <span className="work-row-side">
              <span className="work-earn">
                +{formatOrderAmount(o)}
                {o.pay_currency === 'stone' ? <img src={STONE_ICON} alt="" className="work-stone" /> : null}
              </span>
              <span className="work-row-status">{listStatusText(o)}</span>
            </span>
          </button>
        ))
      )}
      {open ? (
        <Box
          title={`订单号：${orderDisplayId(open)}`}
          subtitle={[open.game ?? '', partnerStatus(open.status).label].filter(Boolean).join(' · ')}
          testId="partner-order-modal"
          onClose={() => setOpenId(null)}
        >
          <PartnerOrderCard order={open} {...cardProps} />
          <div className="work-actions">
            <button type="button" className="ui-btn ui-btn-ghost" onClick={() => setOpenId(null)}>
              关闭
            </button>
          </div>
        </Box>
      ) : null}
    </section>
  );
}

// ---------------------------------------------------------------- tab

export interface PartnerOrdersTabProps {
  approved: boolean;
  showToast: ShowToast;
  onOnboarding: () => void;
}

export function PartnerOrdersTab({ approved, showToast, onOnboarding }: PartnerOrdersTabProps) {
  const store = useAppStore();
  const orders = useApp(selectIncomingPlayOrders) as Order[];
  // A failure is silent: the list keeps what the socket delivered.
  const loads = useLatest<Awaited<ReturnType<typeof marketApi.partnerOrders>>>();
  const load = useCallback(
    () =>
      loads.run(
        () => marketApi.partnerOrders({ type: 'play', page_size: 50 }),
        (r) => store.getState().actions.workbench.setPartnerTypeOrders('play', r?.items ?? []),
      ),
    [store, loads],
  );
  useEffect(() => {
    if (approved) void load();
  }, [approved, load]);
  const onChanged = useCallback((o: Order) => store.getState().actions.workbench.upsertOrder(o), [store]);

  if (!approved)
    return (
      <div className="work-panel">
        <h3>还没有可接单的资料</h3>
        <p className="work-muted">陪玩资料审核通过后，这里会出现接单台</p>
        <button type="button" className="ui-btn ui-btn-primary" onClick={onOnboarding}>
          去陪玩入驻
        </button>
      </div>
    );
  return (
    <div>
      <div className="work-actions end">
        <button type="button" className="ui-btn ui-btn-ghost" onClick={() => void load()}>
          刷新
        </button>
      </div>
      <PartnerOrderList
        orders={orders}
        showToast={showToast}
        onChanged={onChanged}
        onReload={() => void load()}
        onEnterVoice={(id) => void enterOrderVoice(id)}
      />
    </div>
  );
}
