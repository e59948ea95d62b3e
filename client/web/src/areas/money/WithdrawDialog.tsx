// "提现": coins to a bound bank card. The tax and net figures are the server's preview (debounced
// and sequence-numbered, so only the latest amount's preview shows); the server judges every limit.

import { useEffect, useRef, useState } from 'react';
import { coinsToYuan, formatCoins } from '../../shared/format';
import { HttpError } from '../../shared/http';
import { useLatest, useLoad } from '../../shared/load';
import { listBankCards, previewWithdraw, withdraw, withdrawRecords, workerKyc, workerWallet } from './api';
import { BankCardManager, pickCard } from './BankCardManager';
import type { ShowToast } from './ExchangeDialog';
import { messageOf, Modal } from './Modal';
import {
  allAsYuan,
  MSG_TOO_MANY_DECIMALS,
  PREVIEW_DELAY_MS,
  tooManyDecimals,
  WITHDRAW_MAX_COINS,
  WITHDRAW_MIN_COINS,
  withdrawCoins,
  withdrawError,
} from './rules';
import type { BankCard, WithdrawPreview, WithdrawRecord, WorkerKyc } from './types';
import { WithdrawRecordList } from './WithdrawRecordList';
import './money.css';

export interface WithdrawDialogProps {
  open: boolean;
  onClose: () => void;
  availableCoins: number;
  showToast: ShowToast;
  onWithdrawSubmitted?: () => void;
}

const FACE_NOTICE = '当前账号尚未完成人脸核身，请先在 H5（网页版）完成人脸核验后再提现';

/** The verification notice above the form, or null when none applies. */
export function kycNotice(kyc: WorkerKyc | null, faceFlag: boolean): string | null {
  if (faceFlag || (kyc?.status === 'approved' && !kyc.face_verified)) return FACE_NOTICE;
  if (!kyc || kyc.status === 'approved') return null;
  if (kyc.status === 'pending') return '陪玩认证审核中，通过后方可提现（实名认证已完成）';
  return `提现需先完成陪玩认证${kyc.reject_reason ? `（${kyc.reject_reason}）` : ''}，请先在 H5（网页版）提交认证资料`;
}

interface Account {
  kyc: WorkerKyc | null;
  cards: BankCard[];
  selected: number | null;
  wallet: { available: number; pending: number } | null;
  /** The first of the three reads that failed. */
  failure: PromiseRejectedResult | null;
}
const NO_ACCOUNT: Account = { kyc: null, cards: [], selected: null, wallet: null, failure: null };
const NO_RECORDS = { items: [] as WithdrawRecord[], total: 0, page: 0 };

export function WithdrawDialog({ open, onClose, availableCoins, showToast, onWithdrawSubmitted }: WithdrawDialogProps) {
  const [text, setText] = useState('');
  const [preview, setPreview] = useState<WithdrawPreview | null>(null);
  const [previewWaiting, setPreviewWaiting] = useState(false);
  const [previewError, setPreviewError] = useState<string | null>(null);
  const [faceFlag, setFaceFlag] = useState(false);
  const [sending, setSending] = useState(false);
  // The preview of the amount typed last: a timer per change, and only its answer shows.
  const previewSeq = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The dialog's opening: a withdrawal answered after it closed changes nothing.
  const session = useRef(0);
  const walletLoads = useLatest<{ available: number; pending: number }>();

  const cancelPreview = () => {
    previewSeq.current++;
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  useEffect(() => {
    session.current++;
    cancelPreview();
    setText('');
    setPreview(null);
    setPreviewWaiting(false);
    setPreviewError(null);
    setFaceFlag(false);
    return () => {
      cancelPreview();
      walletLoads.cancel();
    };
  }, [open, walletLoads]);

  // Each opening starts empty: verification, cards and wallet together, then the records.
  const account = useLoad(
    () =>
      open
        ? Promise.allSettled([workerKyc(), listBankCards(), workerWallet()]).then(([k, c, w]): Account => ({
            kyc: k.status === 'fulfilled' ? k.value : null,
            cards: c.status === 'fulfilled' ? c.value : [],
            selected: c.status === 'fulfilled' ? pickCard(c.value, null) : null,
            wallet: w.status === 'fulfilled' ? { available: w.value.available, pending: w.value.pending } : null,
            failure: [k, c, w].find((r): r is PromiseRejectedResult => r.status === 'rejected') ?? null,
          }))
        : null,
    [open],
    NO_ACCOUNT,
    { fresh: true },
  );
  const { kyc, cards, selected, wallet, failure } = account.data;
  const cardsLoading = account.loading;
  const setAccount = account.set;
  const setSelected = (id: number | null) => setAccount((d) => ({ ...d, selected: id }));
  const records = useLoad(
    () => (open ? withdrawRecords(1).then((r) => ({ items: r.items, total: r.total, page: 1 })) : null),
    [open],
    NO_RECORDS,
    { fresh: true },
  );

  // Each failed load toasts once, whatever the toast function's identity.
  const toast = useRef(showToast);
  toast.current = showToast;
  useEffect(() => {
    if (failure) toast.current(messageOf(failure.reason, '钱包信息加载失败'), 'error');
  }, [failure]);
  useEffect(() => {
    if (records.failed) toast.current('提现记录加载失败', 'error');
  }, [records.failed, records.error]);

  const moreRecords = () => {
    const page = records.data.page + 1;
    void records.more(
      () => withdrawRecords(page),
      (d, r) => ({ items: [...d.items, ...r.items], total: r.total, page }),
    );
  };

  const available = wallet?.available ?? availableCoins;

  const change = (value: string) => {
    setText(value);
    cancelPreview();
    setPreviewError(null);
    const coins = withdrawCoins(value);
    if (coins <= 0) {
      setPreview(null);
      setPreviewWaiting(false);
      return;
    }
    const seq = previewSeq.current;
    setPreview(null);
    setPreviewWaiting(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      previewWithdraw(coins).then(
        (p) => {
          if (seq !== previewSeq.current) return;
          setPreview(p);
          setPreviewWaiting(false);
        },
        (e: unknown) => {
          if (seq !== previewSeq.current) return;
          setPreview(null);
          setPreviewWaiting(false);
          setPreviewError(messageOf(e, '税费预览失败，提交时以服务端校验为准'));
        },
      );
    }, PREVIEW_DELAY_MS);
  };

  const submit = async () => {
    if (sending) return;
    const problem = withdrawError(text, available);
    if (problem) return showToast(problem, 'error');
    if (selected === null) return showToast('请先添加并选择收款银行卡', 'error');
    const id = session.current;
    setSending(true);
    try {
      await withdraw(withdrawCoins(text), selected);
      if (id !== session.current) return;
      showToast('提现申请已提交，财务审核通过后打款', 'success');
      cancelPreview();
      setText('');
      setPreview(null);
      setPreviewWaiting(false);
      onWithdrawSubmitted?.();
      void records.reload();
      void walletLoads.run(workerWallet, (w) =>
        setAccount((d) => ({ ...d, wallet: { available: w.available, pending: w.pending } })),
      );
    } catch (e) {
      showToast(messageOf(e, '提现失败'), 'error');
      if (e instanceof HttpError && e.code === 'FACE_VERIFICATION_REQUIRED' && id === session.current)
        setFaceFlag(true);
    } finally {
      if (id === session.current) setSending(false);
    }
  };

  const decimals = tooManyDecimals(text);
  const notice = kycNotice(kyc, faceFlag);
  return (
    <Modal open={open} title="提现" onClose={onClose} testId="withdraw" wide>
      {notice ? (
        <p className="money-notice" data-testid="withdraw-notice">
          {notice}
        </p>
      ) : null}
      <BankCardManager
        cards={cards}
        loading={cardsLoading}
        selectedId={selected}
        onSelect={setSelected}
        onCardsChanged={(list, sel) => setAccount((d) => ({ ...d, cards: list, selected: sel }))}
        canBind={kyc?.status === 'approved'}
        showToast={showToast}
      />
      <section className="money-section">
        <h4>提现金额</h4>
        <div className="money-row">
          <span>¥</span>
          <input
            className="money-input"
            inputMode="decimal"
            placeholder="0.00"
            aria-label="提现金额"
            value={text}
            onChange={(e) => change(e.target.value)}
          />
          <button type="button" className="money-btn" onClick={() => change(allAsYuan(available))}>
            全部
          </button>
        </div>
        {decimals ? (
          <p className="money-error">{MSG_TOO_MANY_DECIMALS}</p>
        ) : previewError ? (
          <p className="money-error" data-testid="preview-error">
            {previewError}
          </p>
        ) : null}
        <p className="money-muted" data-testid="withdraw-line">
          可用余额 {formatCoins(available)}（¥{coinsToYuan(available)}） · 待结算 {formatCoins(wallet?.pending ?? 0)} ·
          单笔 {coinsToYuan(WITHDRAW_MIN_COINS)} - {coinsToYuan(WITHDRAW_MAX_COINS)} 元 · 个税按当月累计合并计税
        </p>
        {preview ? (
          <div className="money-result" data-testid="withdraw-preview">
            <p>申请金额 {formatCoins(preview.amount)}</p>
            <p>个税 {formatCoins(preview.tax)}</p>
            <p>
              预计到手 {formatCoins(preview.net_amount)}（¥{coinsToYuan(preview.net_amount)}）
            </p>
          </div>
        ) : previewWaiting ? (
          <p className="money-muted" data-testid="withdraw-preview">
            税费计算中…
          </p>
        ) : null}
        <div className="ui-dialog-actions">
          <button
            type="button"
            className="money-btn primary"
            disabled={sending || decimals}
            onClick={() => void submit()}
          >
            {sending ? '提交中…' : '提交提现申请'}
          </button>
        </div>
      </section>
      <WithdrawRecordList
        records={records.data.items}
        total={records.data.total}
        loading={records.loading}
        onMore={moreRecords}
      />
    </Modal>
  );
}
