// "收款银行卡": the partner's cards (at most 3) with select, default and unbind, and the bind form.

import { useState } from 'react';
import { bindBankCard, listBankCards, setDefaultBankCard, unbindBankCard } from './api';
import type { ShowToast } from './ExchangeDialog';
import { messageOf } from './Modal';
import { bindError, CARD_LIMIT, CARD_MAX_DIGITS, cardDigits } from './rules';
import type { BankCard } from './types';
import './money.css';

export interface BankCardManagerProps {
  cards: BankCard[];
  loading: boolean;
  selectedId: number | null;
  onSelect: (id: number) => void;
  /** New card list after a change, with the card to select. */
  onCardsChanged: (cards: BankCard[], selectedId: number | null) => void;
  canBind: boolean;
  showToast: ShowToast;
}

/** The card to select after a reload: the kept one when it still exists, else the default, else the first. */
export function pickCard(cards: readonly BankCard[], keep: number | null): number | null {
  if (keep !== null && cards.some((c) => c.id === keep)) return keep;
  return (cards.find((c) => c.is_default) ?? cards[0])?.id ?? null;
}

export function BankCardManager({
  cards,
  loading,
  selectedId,
  onSelect,
  onCardsChanged,
  canBind,
  showToast,
}: BankCardManagerProps) {
  const [bank, setBank] = useState('');
  const [number, setNumber] = useState('');
  const [busy, setBusy] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<number | null>(null);

  const reload = async (select: (list: BankCard[]) => number | null) => {
    try {
      const list = await listBankCards();
      onCardsChanged(list, select(list));
    } catch (e) {
      showToast(messageOf(e, '获取银行卡失败'), 'error');
    }
  };

  const bind = async () => {
    const problem = bindError(bank, number);
    if (problem) return showToast(problem, 'error');
    setBusy('bind');
    try {
      await bindBankCard(bank.trim(), number);
      showToast('银行卡绑定成功', 'success');
      setBank('');
      setNumber('');
      await reload((list) => pickCard(list, selectedId));
    } catch (e) {
      showToast(messageOf(e, '绑定失败'), 'error');
    } finally {
      setBusy(null);
    }
  };

  const makeDefault = async (id: number) => {
    setBusy(`default-${id}`);
    try {
      await setDefaultBankCard(id);
      await reload((list) => pickCard(list, id));
      showToast('已设为默认收款卡', 'success');
    } catch (e) {
      showToast(messageOf(e, '设置默认卡失败'), 'error');
    } finally {
      setBusy(null);
    }
  };

  const unbind = async (id: number) => {
    setConfirming(null);
    setBusy(`unbind-${id}`);
    try {
      await unbindBankCard(id);
      await reload((list) => pickCard(list, selectedId === id ? null : selectedId));
      showToast('银行卡已解绑', 'success');
    } catch (e) {
      showToast(messageOf(e, '解绑失败'), 'error');
    } finally {
      setBusy(null);
    }
  };

  const locked = busy !== null;
  return (
    <section className="money-section" data-testid="bank-cards">
      <h4>
        收款银行卡 <span className="money-muted">最多 {CARD_LIMIT} 张</span>
      </h4>
      {loading ? (
        <p className="money-muted">银行卡加载中…</p>
      ) : cards.length === 0 ? (
        <p className="money-muted">暂无银行卡，请先添加一张收款卡</p>
      ) : (
        cards.map((c) => (
          <div key={c.id} className="money-entry" data-testid="bank-card" data-card-id={c.id}>
            <label className="money-card-pick">
              <input
                type="radio"
                name="money-bank-card"
                checked={selectedId === c.id}
                onChange={() => onSelect(c.id)}
                aria-label={`${c.bank_name} ${c.card_no}`}
              />
              <span>
                <b>{c.bank_name}</b>
                {c.is_default ? <span className="money-tag info">默认</span> : null}
                <span className="money-muted"> {[c.card_no, c.holder_name].filter(Boolean).join(' · ')}</span>
              </span>
            </label>
            <div className="money-actions">
              {c.is_default ? null : (
                <button type="button" className="money-btn" disabled={locked} onClick={() => void makeDefault(c.id)}>
                  设为默认
                </button>
              )}
              {confirming === c.id ? (
                <>
                  <button
                    type="button"
                    className="money-btn danger"
                    disabled={locked}
                    onClick={() => void unbind(c.id)}
                  >
                    确认解绑
                  </button>
                  <button type="button" className="money-btn" disabled={locked} onClick={() => setConfirming(null)}>
                    取消
                  </button>
                </>
              ) : (
                <button type="button" className="money-btn" disabled={locked} onClick={() => setConfirming(c.id)}>
                  解绑
                </button>
              )}
            </div>
          </div>
        ))
      )}
      {!canBind ? (
        <p className="money-muted">绑卡需先完成并通过陪玩实名认证</p>
      ) : cards.length >= CARD_LIMIT ? (
        <p className="money-muted" data-testid="card-limit">
          已达 {CARD_LIMIT} 张上限，解绑后可新增
        </p>
      ) : (
        <div className="money-row" data-testid="bind-form">
          <input
            className="money-input"
            placeholder="开户银行，如 招商银行"
            aria-label="开户银行"
            value={bank}
            onChange={(e) => setBank(e.target.value)}
          />
          <input
            className="money-input"
            placeholder="银行卡号"
            aria-label="银行卡号"
            inputMode="numeric"
            maxLength={CARD_MAX_DIGITS}
            value={number}
            onChange={(e) => setNumber(cardDigits(e.target.value))}
          />
          <button type="button" className="money-btn primary" disabled={locked} onClick={() => void bind()}>
            {busy === 'bind' ? '绑定中…' : '添加银行卡'}
          </button>
        </div>
      )}
      <p className="money-muted">持卡人自动使用实名认证姓名，无需填写；绑卡需先完成并通过陪玩实名认证</p>
    </section>
  );
}
