// The order pieces both sides embed: the service-time pill, the service timer panel, the
// free-order and review dialogs and the party chip.

import './work.css';
import { useCallback, useEffect, useRef, useState } from 'react';
import { HttpError } from '../../shared/http';
import { useApp } from '../../shared/store';
import { ConfirmDialog } from '../../shared/ui';
import { makeRequestId, marketApi, type Order } from '../market';
import { Box, messageOf, type ShowToast } from './Box';
import {
  amountClock,
  FREE_ORDER_INVALID,
  FREE_ORDER_PRESETS,
  freeOrderRefund,
  freeOrderShare,
  freeOrderValues,
  isTimed,
  needsAutoEnd,
  panelModel,
  partyName,
  partyNumber,
  pillSeconds,
  pillSpec,
  REVIEW_MAX,
  REVIEW_TAGS,
  shortClock,
  TIMER_STATUS_LABEL,
  timerButtons,
  validPercent,
  type Party,
  type PillSpec,
  type TimerAction,
} from './timer';

function useNow(live: boolean, every = 1000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!live) return;
    setNow(Date.now());
    const t = setInterval(() => setNow(Date.now()), every);
    return () => clearInterval(t);
  }, [live, every]);
  return now;
}

// ---------------------------------------------------------------- ServiceTimePill

export interface ServiceTimePillProps {
  order?: Order;
  label?: string;
  start?: string | null;
  completion?: string | null;
  fallbackSeconds?: number | null;
  style?: React.CSSProperties;
}

export function ServiceTimePill({ order, label, start, completion, fallbackSeconds, style }: ServiceTimePillProps) {
  const spec: PillSpec | null = order
    ? pillSpec(order)
    : label
      ? { label, start: start ?? null, completion: completion ?? null, fallback: fallbackSeconds ?? null }
      : null;
  const first = spec ? pillSeconds(spec, Date.now()) : null;
  const now = useNow(!!first?.live);
  if (!spec || !first) return null;
  const t = pillSeconds(spec, now) ?? first;
  const clock = shortClock(t.seconds);
  return (
    <span className="work-pill" style={style} aria-label={`${spec.label} ${clock}`} data-testid="service-time-pill">
      <i className="fas fa-stopwatch" aria-hidden="true" /> {spec.label} {clock}
    </span>
  );
}

// ---------------------------------------------------------------- ServiceTimerPanel

export interface ServiceTimerPanelProps {
  order: Order;
  role: string;
  onChanged: (order: Order) => void;
}

export function ServiceTimerPanel({ order, role, onChanged }: ServiceTimerPanelProps) {
  const toast = useApp((s) => s.actions.ui.showToast);
  const [busy, setBusy] = useState(false);
  const [confirmEnd, setConfirmEnd] = useState(false);
  const autoEnded = useRef<Set<number>>(new Set());
  const timed = isTimed(order);
  const first = panelModel(order, Date.now());
  const now = useNow(first.model.status === 'running');
  const { round, model, unitsTotal, unitsUsed, ended } = panelModel(order, now);
  const latest = useRef(onChanged);
  latest.current = onChanged;

  const call = useCallback(
    async (action: TimerAction) => {
      setBusy(true);
      try {
        const next = await marketApi.orderAction(order.id, action);
        if (next) latest.current(next);
        return true;
      } catch (e) {
        toast({ message: messageOf(e, '计时操作失败'), type: 'error' });
        return false;
      } finally {
        setBusy(false);
      }
    },
    [order.id, toast],
  );

  // The automatic end: once per order id; a failure forgets the id so a later change retries.
  const due = timed && needsAutoEnd(order, now);
  const key = `${order.status}|${order['service_status']}|${order['service_used_seconds']}|${order['service_total_seconds']}|${order['service_last_started_at']}`;
  useEffect(() => {
    if (!due || autoEnded.current.has(order.id)) return;
    autoEnded.current.add(order.id);
    void call('timer/end').then((ok) => {
      if (!ok) autoEnded.current.delete(order.id);
    });
  }, [due, order.id, call, key]);

  // The other side's changes: refetch every 10 s while the service runs.
  const polling = timed && !ended && model.status !== 'ended' && order.status === 'in_progress';
  useEffect(() => {
    if (!polling) return;
    const t = setInterval(() => {
      marketApi.getOrder(order.id).then(
        (o) => o && latest.current(o),
        () => {},
      );
    }, 10_000);
    return () => clearInterval(t);
  }, [polling, order.id]);

  if (!timed) return null;
  const buttons = timerButtons(order, role, now);
  const progress = round ? (unitsTotal > 0 ? unitsUsed / unitsTotal : 0) : model.progress;
  return (
    <div className={`work-timer${model.warning ? ' warn' : ''}`} data-testid="service-timer">
      <div className="work-timer-head">
        <span>
          <i className="fas fa-stopwatch" aria-hidden="true" /> 服务计时
        </span>
        <span className="work-timer-status">{TIMER_STATUS_LABEL[model.status] ?? model.status}</span>
      </div>
      <div
        className="work-bar"
        role="progressbar"
        aria-valuenow={Math.round(progress * 100)}
        aria-valuemin={0}
        aria-valuemax={100}
      >
        <div
          style={{
            width: `${Math.round(progress * 100)}%`,
            background: model.warning ? 'var(--warning)' : 'var(--success)',
          }}
        />
      </div>
      {round ? (
        <div className="work-timer-line">
          <span>
            已完成 {unitsUsed} / 总局数 {unitsTotal}
          </span>
          <span>剩余 {Math.max(0, unitsTotal - unitsUsed)} 局</span>
        </div>
      ) : (
        <div className="work-timer-line">
          <span>
            已用 {amountClock(model.used)} / 总量 {amountClock(model.total)}
          </span>
          <span>剩余 {amountClock(model.remaining)}</span>
        </div>
      )}
      {model.warning ? <div className="work-timer-warn">即将到时，请双方确认是否结束服务</div> : null}
      {buttons.hint ? <div className="work-hint">{buttons.hint}</div> : null}
      <div className="work-actions">
        {buttons.main ? (
          <button
            type="button"
            className="ui-btn ui-btn-primary"
            disabled={busy}
            onClick={() => void call(buttons.main!.action)}
          >
            {buttons.main.label}
          </button>
        ) : null}
        {buttons.completeUnit ? (
          <button
            type="button"
            className="ui-btn ui-btn-primary"
            disabled={busy}
            onClick={() => void call('timer/complete-unit')}
          >
            完成一局
          </button>
        ) : null}
        {buttons.end ? (
          <button type="button" className="ui-btn ui-btn-danger" disabled={busy} onClick={() => setConfirmEnd(true)}>
            结束服务
          </button>
        ) : null}
      </div>
      <ConfirmDialog
        open={confirmEnd}
        title="结束服务"
        description="结束服务后，剩余时长将作废（不退不存）。"
        confirmText="结束服务"
        tone="danger"
        busy={busy}
        onCancel={() => setConfirmEnd(false)}
        onConfirm={() => {
          setConfirmEnd(false);
          void call('timer/end');
        }}
      />
    </div>
  );
}

// ---------------------------------------------------------------- FreeOrderDialog

interface FreeOrderReply {
  order?: Order;
  refund?: { amount_stones?: number; worker_deduct?: number };
}

export interface FreeOrderDialogProps {
  order: Order;
  onClose: () => void;
  onChanged?: (order: Order) => void;
  showToast: ShowToast;
  onConflict?: () => void;
}

export function FreeOrderDialog({ order, onClose, onChanged, showToast, onConflict }: FreeOrderDialogProps) {
  const v = freeOrderValues(order);
  const [text, setText] = useState('');
  const [asking, setAsking] = useState(false);
  const [sending, setSending] = useState(false);
  const keyRef = useRef<{ percent: number; key: string } | null>(null);
  const p = validPercent(text);
  const refund = p === null ? 0 : freeOrderRefund(v, p);

  const submit = () => {
    if (p === null) return showToast(FREE_ORDER_INVALID, 'error');
    if (refund <= 0 || refund > v.max) return showToast(`本单剩余可免 ${v.max} 灵石，请调低免单比例`, 'error');
    setAsking(true);
  };

  const send = async () => {
    if (p === null) return;
    setAsking(false);
    if (!keyRef.current || keyRef.current.percent !== p) keyRef.current = { percent: p, key: makeRequestId() };
    setSending(true);
    try {
      const r = await marketApi.freeOrder<FreeOrderReply>(order.id, { percent: p, request_key: keyRef.current.key });
      if (r?.order) onChanged?.(r.order);
      const a = typeof r?.refund?.amount_stones === 'number' ? r.refund.amount_stones : refund;
      const d = typeof r?.refund?.worker_deduct === 'number' ? `，本单收入减少 ${r.refund.worker_deduct} 金币` : '';
      showToast(`已免单 ${p}%，退回 ${a} 灵石${d}`, 'success');
      onClose();
    } catch (e) {
      if (e instanceof HttpError && e.code === 'ORDER_FREE_CONFLICT') {
        showToast('订单金额已变更，请刷新后重试', 'error');
        onConflict?.();
      } else showToast(messageOf(e, '免单失败'), 'error');
    } finally {
      setSending(false);
    }
  };

  return (
    <Box
      title="陪玩免单"
      testId="free-order"
      onClose={() => !sending && onClose()}
      escape={!asking}
      maskCloses={!sending}
    >
      <p className="work-hint">
        本单剩余可免 {v.max} 灵石 · 到手 = 折后金额 × {v.commission}% · 提交后立即退回顾客余额
      </p>
      <div className="work-chips">
        {FREE_ORDER_PRESETS.map((n) => (
          <button
            key={n}
            type="button"
            className={`work-chip${p === n ? ' on' : ''}`}
            aria-pressed={p === n}
            onClick={() => setText(String(n))}
          >
            {n === 100 ? '全免' : `${n}%`}
          </button>
        ))}
      </div>
      <label className="work-field">
        免单比例
        <input
          type="number"
          min={0.1}
          max={100}
          step={0.1}
          value={text}
          onChange={(e) => setText(e.target.value)}
          aria-label="免单比例"
        />
        %
      </label>
      <p className="work-preview" data-testid="free-order-preview">
        {p === null
          ? '输入比例后显示本次退款与折后到手金额（估算）'
          : `本次退回 ${refund} 灵石 · 折后陪玩到手 ${freeOrderShare(v, refund)} 金币`}
      </p>
      <div className="work-actions">
        <button type="button" className="ui-btn ui-btn-ghost" disabled={sending} onClick={onClose}>
          取消
        </button>
        <button type="button" className="ui-btn ui-btn-primary" disabled={sending} onClick={submit}>
          {sending ? '提交中…' : '确认免单'}
        </button>
      </div>
      <ConfirmDialog
        open={asking}
        title="确认免单"
        description={`确认免单 ${p ?? ''}%？本次退回 ${refund} 灵石，提交后不可撤销`}
        confirmText="确认免单"
        tone="danger"
        onCancel={() => setAsking(false)}
        onConfirm={() => void send()}
      />
    </Box>
  );
}

// ---------------------------------------------------------------- ReviewDialog

export interface ReviewDialogProps {
  orderId: number;
  revieweeLabel?: string;
  perspective: 'customer' | 'service';
  onClose: () => void;
  onSubmitted?: () => void;
  showToast?: ShowToast;
}

export function ReviewDialog({
  orderId,
  revieweeLabel = '服务方',
  perspective,
  onClose,
  onSubmitted,
  showToast,
}: ReviewDialogProps) {
  const storeToast = useApp((s) => s.actions.ui.showToast);
  const [rating, setRating] = useState(0);
  const [hover, setHover] = useState(0);
  const [tags, setTags] = useState<string[]>([]);
  const [comment, setComment] = useState('');
  const [error, setError] = useState('');
  const [sending, setSending] = useState(false);
  const lit = hover || rating;

  const submit = async () => {
    if (rating === 0) return setError('请选择评分');
    setError('');
    setSending(true);
    try {
      await marketApi.writeReview({ order_id: orderId, rating, comment, tags });
      const msg = `评价已提交 · ${revieweeLabel} 收到 ${rating} 星`;
      if (showToast) showToast(msg, 'success');
      else storeToast({ message: msg, type: 'success' });
      onSubmitted?.();
    } catch (e) {
      if (e instanceof HttpError && e.status === 409) onSubmitted?.();
      else setError(messageOf(e, '评价失败'));
    } finally {
      setSending(false);
    }
  };

  return (
    <Box
      title={`评价${revieweeLabel}`}
      testId="review-dialog"
      closeGlyph="✕"
      onClose={onClose}
      subtitle={perspective === 'customer' ? '评价会展示在这位陪玩的主页上，给后面下单的人做参考。' : undefined}
    >
      <div className="work-stars" onMouseLeave={() => setHover(0)}>
        {[1, 2, 3, 4, 5].map((n) => (
          <button
            key={n}
            type="button"
            aria-label={`${n} 分`}
            aria-pressed={n <= rating}
            className={`work-star${n <= lit ? ' on' : ''}`}
            onMouseEnter={() => setHover(n)}
            onClick={() => setRating(n)}
          >
            ★
          </button>
        ))}
      </div>
      <p className="work-hint">点亮星星给这次陪玩打分</p>
      <div className="work-label">标签（可多选）</div>
      <div className="work-chips">
        {REVIEW_TAGS[perspective].map((t) => (
          <button
            key={t}
            type="button"
            className={`work-chip${tags.includes(t) ? ' on' : ''}`}
            aria-pressed={tags.includes(t)}
            onClick={() => setTags((l) => (l.includes(t) ? l.filter((x) => x !== t) : [...l, t]))}
          >
            {t}
          </button>
        ))}
      </div>
      <textarea
        className="work-text"
        maxLength={REVIEW_MAX}
        value={comment}
        onChange={(e) => setComment(e.target.value.slice(0, REVIEW_MAX))}
        placeholder={perspective === 'service' ? '说说本次合作的感受...' : '说说这次体验，比如技术、态度、有没有带飞～'}
      />
      {error ? (
        <p className="work-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="work-actions">
        <button type="button" className="ui-btn ui-btn-ghost" onClick={onClose}>
          返回
        </button>
        <button type="button" className="ui-btn ui-btn-primary" disabled={sending} onClick={() => void submit()}>
          {sending ? '提交中...' : '提交评价'}
        </button>
      </div>
    </Box>
  );
}

// ---------------------------------------------------------------- PartyChip

export interface PartyChipProps {
  party: Party | null | undefined;
  fallbackName?: string;
  fallbackId?: number | null;
  size?: number;
  showNumber?: boolean;
}

export function PartyChip({ party, fallbackName = '用户', fallbackId, size = 32, showNumber = true }: PartyChipProps) {
  const name = partyName(party, fallbackName);
  const n = partyNumber(party, fallbackId);
  const round = { width: size, height: size, borderRadius: '50%', flex: 'none' } as const;
  return (
    <span className="work-party" data-testid="party-chip">
      {party?.avatar_url ? (
        <img src={party.avatar_url} alt="" style={{ ...round, objectFit: 'cover' }} />
      ) : (
        <span className="work-party-tile" style={{ ...round, fontSize: Math.max(11, size * 0.4) }} aria-hidden="true">
          {Array.from(name)[0]}
        </span>
      )}
      <span className="work-party-text">
        <span className="work-party-name">{name}</span>
        {showNumber && n > 0 ? <span className="work-party-no">编号 #{n}</span> : null}
      </span>
    </span>
  );
}
