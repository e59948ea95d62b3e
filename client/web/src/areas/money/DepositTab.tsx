// The workbench's deposit tab: one card per service type, paying through the payment panel, the
// refund request and its withdrawal, and the records. The service moves every state; the tab only
// requests and reloads.

import { useCallback, useEffect, useRef, useState } from 'react';
import { formatRelativeTime } from '../../shared/format';
import { HttpError } from '../../shared/http';
import { useLoad } from '../../shared/load';
import { ConfirmDialog } from '../../shared/ui';
import {
  cancelDepositRefund,
  DEFAULT_DEPOSIT_TEXT,
  depositPayStatus,
  depositRecords,
  depositSummary,
  displayState,
  fenText,
  fenText2,
  isStoneEra,
  largestFen,
  payButtonText,
  payDeposit,
  payMethodOf,
  RECORD_TITLE,
  recordAmount,
  recordLine,
  requestDepositRefund,
  serviceLabel,
  stateText,
  type DepositItem,
  type DepositRecord,
} from './deposit';
import type { ShowToast } from './ExchangeDialog';
import { messageOf } from './Modal';
import { PaymentPanel } from './PaymentPanel';
import type { PaymentOrder, PayMethod } from './recharge';
import './money.css';

/** The workbench's gate: shown instead of the tab while the user is not a partner. */
export interface WorkbenchGate {
  actionLabel: string;
  onAction: () => void;
}

export interface DepositTabProps {
  showToast: ShowToast;
  gate?: WorkbenchGate | null;
}

const RELOAD_CODES = new Set(['DEPOSIT_REFUND_BLOCKED', 'DEPOSIT_REFUND_PENDING', 'DEPOSIT_REFUND_NOT_PENDING']);
const codeOf = (e: unknown) => (e instanceof HttpError ? e.code : undefined);

/** The state-dependent line under a card, or null. */
function itemLine(item: DepositItem): { text: string; warn?: boolean } | null {
  const s = displayState(item);
  const stoneEra = isStoneEra(item);
  switch (s) {
    case 'held':
      return stoneEra
        ? null
        : item.refund_blocker
          ? { text: item.refund_blocker, warn: true }
          : { text: '无进行中订单，可申请退还' };
    case 'voided':
      return {
        text: `原有押金已作废，重新缴纳后才能上线接单 · ${item.refund_blocker || '历史押金退还请联系客服处理'}`,
      };
    case 'refund_pending':
      return { text: `退还申请已提交，等待财务审核${item.refund_reason ? `（理由：${item.refund_reason}）` : ''}` };
    case 'refunding':
      return { text: '财务已同意，退款正按原路退回（1–7 个工作日）' };
    case 'refunded': {
      const what = (item.amount_fen ?? 0) > 0 ? `已退还 ${fenText2(item.amount_fen)}` : '历史押金已退还';
      return { text: `${what}${item.refunded_at ? `（${formatRelativeTime(item.refunded_at)}）` : ''}` };
    }
    case 'deducted':
      return {
        text: `已扣划：${item.remark || '违规扣划'}${item.updated_at ? `（${formatRelativeTime(item.updated_at)}）` : ''}`,
      };
    case 'pending_payment':
      return { text: '已取码待支付，超过 24 小时未支付将作废' };
    case 'expired':
      return { text: '超过 24 小时未支付已作废，可重新缴纳' };
    default:
      return null;
  }
}

type Asking = { kind: 'refund' | 'cancel'; item: DepositItem } | null;

export function DepositTab({ showToast, gate }: DepositTabProps) {
  const gated = !!gate;
  const summaryLoad = useLoad(() => (gated ? null : depositSummary()), [gated], null);
  const { data: summary, loading } = summaryLoad;
  // The records' first page, then each next page folded in.
  const recordsLoad = useLoad(
    () => (gated ? null : depositRecords(1).then((r) => ({ items: r.items, total: r.total, page: 1 }))),
    [gated],
    { items: [] as DepositRecord[], total: 0, page: 0 },
  );
  const { items: records, total: recordsTotal, page: recordsPage } = recordsLoad.data;
  const recordsLoading = recordsLoad.loading;
  const [running, setRunning] = useState<string | null>(null);
  const [payment, setPayment] = useState<{ serviceType: string; order: PaymentOrder } | null>(null);
  const [asking, setAsking] = useState<Asking>(null);

  // Each failed load toasts once, whatever the toast function's identity.
  const toast = useRef(showToast);
  toast.current = showToast;
  useEffect(() => {
    if (summaryLoad.failed) toast.current(messageOf(summaryLoad.error, '获取保证金状态失败'), 'error');
  }, [summaryLoad.failed, summaryLoad.error]);
  useEffect(() => {
    if (recordsLoad.failed) toast.current(messageOf(recordsLoad.error, '获取保证金记录失败'), 'error');
  }, [recordsLoad.failed, recordsLoad.error]);

  const reloadSummary = summaryLoad.reload;
  const reloadRecords = recordsLoad.reload;
  const reload = useCallback(() => {
    void reloadSummary();
    void reloadRecords();
  }, [reloadSummary, reloadRecords]);
  const loadMore = () => {
    const page = recordsPage + 1;
    void recordsLoad.more(
      () => depositRecords(page),
      (d, r) => ({ items: [...d.items, ...r.items], total: r.total, page }),
    );
  };

  const items = summary?.items ?? [];

  const pay = async (serviceType: string, method: PayMethod, key: string) => {
    setRunning(key);
    try {
      const order = await payDeposit(serviceType, method);
      setPayment({ serviceType, order });
    } catch (e) {
      showToast(messageOf(e, '创建支付单失败'), 'error');
      if (codeOf(e) === 'DEPOSIT_ALREADY_HELD') reload();
    } finally {
      setRunning(null);
    }
  };

  const paid = () => {
    setPayment(null);
    showToast('押金已缴纳，现在可以开启接单', 'success');
    reload();
  };

  const confirm = async () => {
    if (!asking) return;
    const { kind, item } = asking;
    const label = serviceLabel(item.service_type);
    setAsking(null);
    setRunning(`${kind}-${item.service_type}`);
    try {
      if (kind === 'refund') await requestDepositRefund(item.service_type);
      else await cancelDepositRefund(item.service_type);
      showToast(
        kind === 'refund' ? `${label}押金的退还申请已提交，等待财务审核` : `${label}押金的退还申请已撤回`,
        'success',
      );
      reload();
    } catch (e) {
      showToast(messageOf(e, kind === 'refund' ? '提交退还申请失败' : '撤回退还申请失败'), 'error');
      if (RELOAD_CODES.has(codeOf(e) ?? '')) reload();
    } finally {
      setRunning(null);
    }
  };

  if (gate)
    return (
      <section className="money-section" data-testid="deposit-tab">
        <h3>你还没有成为陪玩</h3>
        <p className="money-muted">
          入驻审核通过后需缴纳押金 {DEFAULT_DEPOSIT_TEXT}（真实支付，微信 / 支付宝扫码）， 缴纳成功即可开启接单。
        </p>
        <button type="button" className="money-btn primary" onClick={gate.onAction}>
          {gate.actionLabel}
        </button>
      </section>
    );

  const dueItem = items.find((i) => displayState(i) === 'none' && (i.amount_fen ?? 0) > 0);
  const dueAmount = dueItem ? fenText((dueItem.amount_fen ?? 0) > 0 ? dueItem.amount_fen : largestFen(items)) : null;
  return (
    <section className="money-section" data-testid="deposit-tab">
      {summary && !summary.gate_enabled ? (
        <p className="money-notice">当前平台未开启保证金门槛（应急/灰度），可自愿缴纳。</p>
      ) : null}
      {dueAmount ? (
        <p className="money-muted" data-testid="deposit-due">
          押金 {dueAmount}（真实支付）：微信 / 支付宝扫码缴纳，缴纳成功即可开启接单；押金可申请原路退还。
        </p>
      ) : null}
      <h4>我的押金</h4>
      {loading && items.length === 0 ? <p className="money-muted">保证金状态加载中…</p> : null}
      <div className="money-cards">
        {items.map((item) => {
          const s = displayState(item);
          const [cardText, chip] = stateText(s);
          const stoneEra = isStoneEra(item);
          const line = itemLine(item);
          const payText = payButtonText(item, items);
          const label = serviceLabel(item.service_type);
          const canRefund = s === 'held' && !stoneEra;
          return (
            <article
              key={item.service_type}
              className="card money-card"
              data-testid="deposit-card"
              data-service={item.service_type}
              data-state={s}
            >
              <div className="money-entry-title">
                {label}押金{cardText}
              </div>
              <div className="money-figure">
                {stoneEra ? '—' : (item.amount_fen ?? 0) > 0 ? fenText(item.amount_fen) : '免押'}
              </div>
              <div>
                <span
                  className={`money-tag ${s === 'held' ? 'success' : s === 'voided' || s === 'deducted' ? 'error' : 'warning'}`}
                >
                  {s === 'held' ? '✓ ' : s === 'voided' ? '⚠ ' : ''}
                  {chip}
                </span>
                {stoneEra && s !== 'voided' ? <span className="money-tag muted">历史缴纳</span> : null}
              </div>
              {line ? <p className={line.warn ? 'money-notice' : 'money-muted'}>{line.text}</p> : null}
              <div className="money-actions">
                {canRefund ? (
                  <button
                    type="button"
                    className={`money-btn${item.refundable ? '' : ' dimmed'}`}
                    disabled={running !== null || !item.refundable}
                    onClick={() => setAsking({ kind: 'refund', item })}
                  >
                    {running === `refund-${item.service_type}` ? '处理中…' : '申请退还'}
                  </button>
                ) : null}
                {s === 'refund_pending' ? (
                  <button
                    type="button"
                    className="money-btn"
                    disabled={running !== null}
                    onClick={() => setAsking({ kind: 'cancel', item })}
                  >
                    {running === `cancel-${item.service_type}` ? '处理中…' : '撤回申请'}
                  </button>
                ) : null}
                {payText ? (
                  <button
                    type="button"
                    className="money-btn primary"
                    disabled={running !== null}
                    onClick={() => void pay(item.service_type, payMethodOf(item), `pay-${item.service_type}`)}
                  >
                    {running === `pay-${item.service_type}` ? '处理中…' : payText}
                  </button>
                ) : null}
              </div>
            </article>
          );
        })}
      </div>
      <p className="money-muted">
        押金说明：押金 {DEFAULT_DEPOSIT_TEXT}{' '}
        为真实支付，用于保障订单履约；接单期间被投诉成立、超时未上线等违规会全额扣划，扣划后不退。申请退还需无进行中订单且无未结纠纷，财务审核通过后按原路退回（1–7
        个工作日）；退还后自动解除陪玩身份，需重新缴纳才能上线接单。
      </p>
      <h4>押金记录</h4>
      {recordsLoading && records.length === 0 ? (
        <p className="money-muted">记录加载中…</p>
      ) : records.length === 0 ? (
        <p className="money-muted">暂无保证金记录</p>
      ) : (
        records.map((r) => (
          <div key={r.id} className="money-entry" data-testid="deposit-record">
            <div>
              <div className="money-entry-title">
                <i
                  className={`fas ${r.status === 'held' ? 'fa-shield-halved' : r.status === 'refunded' ? 'fa-check' : 'fa-triangle-exclamation'}`}
                  aria-hidden="true"
                />{' '}
                {serviceLabel(r.service_type)}押金{RECORD_TITLE[r.status] ?? r.status}
              </div>
              <div className="money-muted">{recordLine(r)}</div>
              {r.status === 'pending_payment' ? (
                <button
                  type="button"
                  className="money-btn"
                  disabled={running !== null}
                  onClick={() => void pay(r.service_type, payMethodOf(r), `record-${r.id}`)}
                >
                  {running === `record-${r.id}` ? '处理中…' : '继续支付'}
                </button>
              ) : null}
            </div>
            <div className="money-entry-side">
              <div>{recordAmount(r)}</div>
              <div className="money-muted">{formatRelativeTime(r.created_at)}</div>
            </div>
          </div>
        ))
      )}
      {records.length < recordsTotal ? (
        <button type="button" className="money-btn" disabled={recordsLoading} onClick={loadMore}>
          {recordsLoading ? '加载中…' : '加载更多'}
        </button>
      ) : null}
      {payment ? (
        <PaymentPanel
          title={`缴纳押金（${serviceLabel(payment.serviceType)}）`}
          amount={fenText(payment.order.amount_fen)}
          order={payment.order}
          queryStatus={depositPayStatus}
          onPaid={paid}
          onClose={() => setPayment(null)}
          onSwitchMethod={(m) => void pay(payment.serviceType, m, `pay-${payment.serviceType}`)}
          onToast={showToast}
        />
      ) : null}
      <ConfirmDialog
        open={asking !== null}
        title={asking?.kind === 'cancel' ? '撤回退还申请' : '申请退还押金'}
        tone={asking?.kind === 'cancel' ? 'default' : 'danger'}
        confirmText={asking?.kind === 'cancel' ? '确认撤回' : '确认申请'}
        description={
          asking?.kind === 'cancel'
            ? `${serviceLabel(asking.item.service_type)}押金保持缴纳状态，可随时重新申请退还。`
            : asking
              ? `提交后由财务审核，审核通过后 ${fenText2(asking.item.amount_fen)} 将按原路退回；退还后${serviceLabel(asking.item.service_type)}台将自动离线。`
              : undefined
        }
        onConfirm={() => void confirm()}
        onCancel={() => setAsking(null)}
      />
    </section>
  );
}
