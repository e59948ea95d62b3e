// The after-sales request dialog: an eligible order, the reason and statement, and optionally the
// order's recording as evidence, linked to the new request once it is filed.

import { useEffect, useRef, useState } from 'react';
import { formatYuanFromCents } from '../../shared/format';
import { useLatest, useLoad } from '../../shared/load';
import { LAYERS, useModal } from '../../shared/ui';
import { myRecordedOrders, orderSegments, useRecordingEvidence } from '../../shared/evidence';
import { dotDateOnly, dotDateTime, eligibleOrders, fileAfterSales, type EligibleOrder } from './api';

export const AFTER_SALES_REASONS = [
  '未按时履约',
  '服务态度恶劣/辱骂',
  '游戏段位/战绩严重不符',
  '中途挂机/早退',
  '与打手协商一致退款',
  '其他原因',
] as const;
const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

export interface AfterSalesDialogProps {
  open: boolean;
  orderId: number | null;
  onClose(): void;
  onFiled(): void;
  showToast(message: string, type?: 'success' | 'error' | 'info'): void;
}

export function AfterSalesDialog({ open, orderId, onClose, onFiled, showToast }: AfterSalesDialogProps) {
  const box = useRef<HTMLDivElement>(null);
  useModal(open, box, { onEscape: onClose });
  const [orders, setOrders] = useState<EligibleOrder[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');
  const [chosen, setChosen] = useState<number | null>(null);
  const [reasonType, setReasonType] = useState<string>(AFTER_SALES_REASONS[0]);
  const [reason, setReason] = useState('');
  const [added, setAdded] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const evidence = useRecordingEvidence(chosen, null);

  const orderLoads = useLatest<EligibleOrder[]>();
  useEffect(() => {
    if (!open) return;
    setLoading(true);
    setError('');
    setReason('');
    setReasonType(AFTER_SALES_REASONS[0]);
    setAdded(false);
    void orderLoads.run(
      eligibleOrders,
      (list) => {
        setOrders(list);
        setLoading(false);
        setChosen(orderId ?? list[0]?.id ?? null);
      },
      (e) => {
        setLoading(false);
        setError(messageOf(e, '加载可申请订单失败'));
      },
    );
    return () => orderLoads.cancel();
  }, [open, orderId, attempt, orderLoads]);

  // The chosen order's recording, when it has one that is no longer recording live, and when it was made.
  useEffect(() => setAdded(false), [open, chosen]);
  const recording = useLoad(
    () =>
      open && chosen
        ? myRecordedOrders(1, 50).then(
            (r) => (r.items ?? []).find((x) => x.order_id === chosen && !x.recording_live) ?? null,
            () => null,
          )
        : null,
    [open, chosen],
    null,
    { fresh: true },
  ).data;
  const recordedAt = useLoad(
    () =>
      recording
        ? orderSegments(recording.order_id)
            .catch(() => [])
            .then((segs) => segs[0]?.recorded_at ?? recording.order_created_at ?? '')
        : null,
    [recording],
    '',
    { fresh: true },
  ).data;

  if (!open) return null;
  const order = orders.find((o) => o.id === chosen) ?? null;

  const submit = async () => {
    if (!chosen || !reason.trim() || submitting) return;
    setSubmitting(true);
    try {
      const request = await fileAfterSales(chosen, reason.trim(), reasonType);
      if (added && request?.id > 0) {
        try {
          await evidence.attach({ kind: 'after_sales', id: request.id });
        } catch (e) {
          showToast(messageOf(e, '录音证据提交失败'), 'error');
        }
      }
      showToast('售后申请已提交', 'success');
      onFiled();
    } catch (e) {
      showToast(messageOf(e, '提交售后失败'), 'error');
    } finally {
      setSubmitting(false);
    }
  };

  return (
    <div className="ui-mask" style={{ zIndex: LAYERS.DIALOG }} onClick={onClose}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby="sup-as-title"
        className="ui-dialog sup-dialog"
        data-testid="sup-as-dialog"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="sup-dialog-head">
          <h3 id="sup-as-title" className="ui-dialog-title">
            申请售后
          </h3>
          <button type="button" className="sup-x" aria-label="关闭" onClick={onClose}>
            ×
          </button>
        </div>
        <p className="sup-muted">售后单会和服务会话关联，客服可直接看到订单上下文。</p>
        {error ? (
          <p className="sup-error">
            {error}{' '}
            <button type="button" className="sup-btn" onClick={() => setAttempt((n) => n + 1)}>
              重试
            </button>
          </p>
        ) : (
          <label className="sup-field">
            <span>订单</span>
            <select value={chosen ?? ''} onChange={(e) => setChosen(Number(e.target.value) || null)}>
              <option value="">{loading ? '加载中…' : '请选择可申请订单'}</option>
              {orders.map((o) => (
                <option key={o.id} value={o.id}>
                  #{o.id} · {o.game ?? ''} · {formatYuanFromCents(o.total_price ?? 0)}
                </option>
              ))}
            </select>
          </label>
        )}
        {order && (
          <p className="sup-muted">
            订单状态：{order.status ?? ''} · 支付状态：{order.pay_status ?? ''}
          </p>
        )}
        <div className="sup-field">
          <span>原因分类</span>
          <div className="sup-quick">
            {AFTER_SALES_REASONS.map((r) => (
              <button
                type="button"
                key={r}
                className={`sup-chip${r === reasonType ? ' on' : ''}`}
                aria-pressed={r === reasonType}
                onClick={() => setReasonType(r)}
              >
                {r}
              </button>
            ))}
          </div>
        </div>
        <label className="sup-field">
          <span>详细说明</span>
          <textarea
            value={reason}
            maxLength={500}
            placeholder="请描述发生了什么，便于客服核实"
            onChange={(e) => setReason(e.target.value)}
          />
        </label>
        {recording && (
          <div className="sup-evidence" data-testid="sup-as-evidence">
            <b>提交证据</b>
            <div>
              订单录音{' '}
              <small>
                录制于 {dotDateTime(recordedAt)} · 保留至 {dotDateOnly(recording.retention_until)}
              </small>
            </div>
            {added ? (
              <>
                <span>✓ 已添加</span>
                <button
                  type="button"
                  className="sup-btn"
                  onClick={() => {
                    setAdded(false);
                    showToast('已删除该录音证据', 'success');
                  }}
                >
                  删除
                </button>
                <p className="sup-muted">这段录音会随售后一起提交给客服。</p>
              </>
            ) : (
              <button
                type="button"
                className="sup-btn"
                onClick={() => {
                  setAdded(true);
                  showToast('订单录音已添加为证据', 'success');
                }}
              >
                添加为证据
              </button>
            )}
          </div>
        )}
        <div className="sup-dialog-foot">
          <button
            type="button"
            className="sup-btn primary"
            disabled={!chosen || !reason.trim() || submitting}
            onClick={() => void submit()}
          >
            {submitting ? '提交中…' : '提交售后申请'}
          </button>
        </div>
      </div>
    </div>
  );
}
