// The candidate picker "选择陪玩（{n}）", the transfer dialog "确认转单？" and the cancel flow
// (confirmation, then the reason prompt) the list and the detail share.

import { useState } from 'react';
import { Avatar } from '../../shared/boot';
import { HttpError } from '../../shared/http';
import { TextPrompt } from '../../shared/list';
import { ConfirmDialog } from '../../shared/ui';
import {
  BALANCE_TOO_LOW,
  cancelConfirmText,
  marketApi,
  TRANSFER_REASONS,
  transferRefusalText,
  type Order,
} from '../market';
import { messageOf, OrdersModal } from './Modal';
import { candidateCount, codePoints, NOTE_MAX } from './rules';

type Toast = (message: string, type?: 'success' | 'error' | 'info') => void;

export interface CandidatePickerProps {
  order: Order;
  onClose(): void;
  onPicked(order: Order): void;
  onFailed(): void;
  onNeedRecharge(): void;
  toast: Toast;
}

export function CandidatePicker({ order, onClose, onPicked, onFailed, onNeedRecharge, toast }: CandidatePickerProps) {
  const [picking, setPicking] = useState<number | null>(null);
  const list = order.candidates ?? [];
  const pick = async (partnerId: number) => {
    setPicking(partnerId);
    try {
      onPicked(await marketApi.pickCandidate(order.id, partnerId));
    } catch (e) {
      if (e instanceof HttpError && e.code === 'INSUFFICIENT_STONE_BALANCE') {
        toast(BALANCE_TOO_LOW, 'error');
        onNeedRecharge();
      } else {
        toast(messageOf(e, '选择陪玩失败'), 'error');
        onFailed();
      }
    } finally {
      setPicking(null);
    }
  };
  return (
    <OrdersModal
      title={`选择陪玩（${candidateCount(order)}）`}
      busy={picking !== null}
      onClose={onClose}
      testId="candidate-picker"
    >
      {list.length === 0 ? (
        <p className="ord-empty">还没有人抢单</p>
      ) : (
        <ul className="ord-cands">
          {list.map((c) => (
            <li key={c.partner_id} data-candidate={c.partner_id}>
              {c.avatar_url ? (
                <Avatar value={c.avatar_url} alt="" style={{ width: 36, height: 36 }} />
              ) : (
                <span className="ord-face">🙂</span>
              )}
              <span className="ord-cand-name">{c.nickname || `陪玩#${c.partner_id}`}</span>
              <button
                type="button"
                className="ui-btn ui-btn-primary"
                disabled={picking !== null}
                onClick={() => void pick(c.partner_id)}
              >
                {picking === c.partner_id ? '指派中...' : '选择'}
              </button>
            </li>
          ))}
        </ul>
      )}
      <p className="ord-note">
        选定即按该陪玩的报价扣款（先接单后付款），订单随即指派给他接单；同一张池单只会指派给一位陪玩。
      </p>
    </OrdersModal>
  );
}

export interface TransferDialogProps {
  order: Order;
  onClose(): void;
  onTransferred(reply: { from_order: Order; order: Order }): void;
  toast: Toast;
}

export function TransferDialog({ order, onClose, onTransferred, toast }: TransferDialogProps) {
  const [reason, setReason] = useState('');
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);
  const submit = async () => {
    const text = note.trim();
    if (codePoints(text) > NOTE_MAX) {
      toast('备注不能超过 200 字', 'error');
      return;
    }
    setBusy(true);
    try {
      const reply = await marketApi.transferOrder(order.id, reason, text);
      toast('已转单，需求已重新发布，等待陪玩接单', 'success');
      setBusy(false);
      onTransferred(reply);
      onClose();
    } catch (e) {
      setBusy(false);
      toast(
        transferRefusalText(e instanceof HttpError ? e.code : undefined, e instanceof Error ? e.message : null),
        'error',
      );
    }
  };
  return (
    <OrdersModal title="确认转单？" busy={busy} onClose={onClose} testId="transfer-dialog">
      <p>原单将终止并重新发布需求：游戏、时长和语音房都不变，陪玩抢单后你再来选人。被换下的陪玩不会因此扣分。</p>
      <div className="ord-field">
        <span>原因（选填）</span>
        <div className="ord-chips" role="group" aria-label="原因（选填）">
          {TRANSFER_REASONS.map((r) => (
            <button
              key={r.key}
              type="button"
              aria-pressed={reason === r.key}
              className={`ord-chip${reason === r.key ? ' on' : ''}`}
              onClick={() => setReason(reason === r.key ? '' : r.key)}
            >
              {r.label}
            </button>
          ))}
        </div>
      </div>
      <label className="ord-field">
        <textarea
          aria-label="转单备注"
          placeholder="可不填，直接转单"
          value={note}
          onChange={(e) => setNote(e.target.value)}
          rows={3}
        />
        <small data-testid="transfer-count">{codePoints(note)}/200</small>
      </label>
      <div className="ord-actions">
        <button type="button" className="ui-btn ui-btn-ghost" onClick={onClose} disabled={busy}>
          取消
        </button>
        <button type="button" className="ui-btn ui-btn-danger" onClick={() => void submit()} disabled={busy}>
          {busy ? '转单中…' : '确认转单'}
        </button>
      </div>
    </OrdersModal>
  );
}

/** Cancel: the confirmation with the order's cancel text, then the reason prompt, then the call. */
export function CancelFlow({
  order,
  onDone,
  onClose,
  toast,
}: {
  order: Order;
  onDone(order: Order): void;
  onClose(): void;
  toast: Toast;
}) {
  const [step, setStep] = useState<'confirm' | 'reason'>('confirm');
  const [busy, setBusy] = useState(false);
  const cancel = async (reason: string) => {
    setBusy(true);
    try {
      const o = await marketApi.cancelOrder(order.id, reason);
      toast(`订单 #${order.id} 已取消`, 'success');
      onDone(o);
    } catch (e) {
      toast(messageOf(e, '取消失败'), 'error');
    } finally {
      setBusy(false);
      onClose();
    }
  };
  return step === 'confirm' ? (
    <ConfirmDialog
      open
      title="确认取消订单"
      description={cancelConfirmText(order)}
      tone="danger"
      confirmText="继续取消"
      onConfirm={() => setStep('reason')}
      onCancel={onClose}
    />
  ) : (
    <TextPrompt
      open
      title="取消订单"
      label="取消原因"
      placeholder="请输入取消原因"
      confirmText={busy ? '取消中…' : '确认取消'}
      tone="danger"
      onConfirm={(t) => void (busy || cancel(t))}
      onCancel={busy ? () => {} : onClose}
    />
  );
}
