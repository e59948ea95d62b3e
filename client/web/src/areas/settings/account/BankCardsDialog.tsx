// "银行卡管理": the partner's cards (at most 3), binding, the default card and unbinding (asked in
// place). Every change reloads the list and tells the caller.

import { useCallback, useEffect, useState } from 'react';
import { useApp } from '../../../shared/store';
import { isEnterSubmit } from '../../../shared/ui';
import { bindBankCard, listBankCards, setDefaultBankCard, unbindBankCard, type BankCard } from '../../money';
import { CARD_LIMIT, cardError } from './rules';
import { failureText, SubDialog } from './SubDialog';

export function BankCardsDialog({ onClose, onChanged }: { onClose: () => void; onChanged: () => void }) {
  const showToast = useApp((s) => s.actions.ui.showToast);
  const [cards, setCards] = useState<BankCard[] | null>(null);
  const [loadError, setLoadError] = useState('');
  const [working, setWorking] = useState(false);
  const [asking, setAsking] = useState<number | null>(null);
  const [bank, setBank] = useState('');
  const [cardNo, setCardNo] = useState('');
  const [binding, setBinding] = useState(false);
  const [formError, setFormError] = useState('');

  const load = useCallback(async () => {
    try {
      setCards(await listBankCards());
      setLoadError('');
    } catch (e) {
      setLoadError(failureText(e, '银行卡加载失败'));
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const change = async (work: () => Promise<unknown>, done: string, fallback: string) => {
    if (working) return;
    setWorking(true);
    try {
      await work();
      setAsking(null);
      await load();
      onChanged();
      showToast({ message: done, type: 'success' });
    } catch (e) {
      showToast({ message: failureText(e, fallback), type: 'error' });
    } finally {
      setWorking(false);
    }
  };

  const bind = async () => {
    if (binding) return;
    const error = cardError(bank, cardNo);
    if (error) return setFormError(error);
    setBinding(true);
    setFormError('');
    try {
      await bindBankCard(bank.trim(), cardNo);
      setBank('');
      setCardNo('');
      showToast({ message: '银行卡绑定成功', type: 'success' });
      await load();
      onChanged();
    } catch (e) {
      setFormError(failureText(e, '绑定失败'));
    } finally {
      setBinding(false);
    }
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (isEnterSubmit(e)) {
      e.preventDefault();
      void bind();
    }
  };

  return (
    <SubDialog title="银行卡管理" onClose={onClose} testId="account-banks">
      <p className="settings-muted">
        持卡人取服务端实名（需先通过陪玩实名认证），提现默认打款到默认卡；最多 {CARD_LIMIT} 张。
      </p>
      {loadError ? (
        <div className="ui-dialog-error" role="alert">
          {loadError}
        </div>
      ) : cards === null ? (
        <p className="settings-muted">银行卡加载中…</p>
      ) : cards.length === 0 ? (
        <p className="settings-muted">未绑定 · 用于提现结算</p>
      ) : (
        <ul className="account-cards">
          {cards.map((c) => (
            <li key={c.id} className="account-card" data-testid="bank-card">
              <div className="settings-row-text">
                <div className="settings-row-title">
                  {c.bank_name}
                  {c.is_default ? <span className="settings-tag">默认</span> : null}
                </div>
                <div className="settings-muted">{[c.card_no, c.holder_name].filter(Boolean).join(' · ')}</div>
              </div>
              <div className="settings-prefs-btns">
                {asking === c.id ? (
                  <>
                    <button
                      type="button"
                      className="ui-btn ui-btn-danger"
                      disabled={working}
                      onClick={() => void change(() => unbindBankCard(c.id), '银行卡已解绑', '解绑失败')}
                    >
                      确认解绑
                    </button>
                    <button
                      type="button"
                      className="ui-btn ui-btn-ghost"
                      disabled={working}
                      onClick={() => setAsking(null)}
                    >
                      取消
                    </button>
                  </>
                ) : (
                  <>
                    {c.is_default ? null : (
                      <button
                        type="button"
                        className="ui-btn ui-btn-ghost"
                        disabled={working}
                        onClick={() =>
                          void change(() => setDefaultBankCard(c.id), '已设为默认收款卡', '设置默认卡失败')
                        }
                      >
                        设为默认
                      </button>
                    )}
                    <button
                      type="button"
                      className="ui-btn ui-btn-ghost"
                      disabled={working}
                      onClick={() => setAsking(c.id)}
                    >
                      解绑
                    </button>
                  </>
                )}
              </div>
            </li>
          ))}
        </ul>
      )}
      {cards !== null && cards.length >= CARD_LIMIT ? (
        <p className="settings-warn" data-testid="bank-limit">
          已达 {CARD_LIMIT} 张上限，解绑后可新增
        </p>
      ) : cards !== null ? (
        <div className="account-form">
          <input
            className="ui-input"
            maxLength={50}
            placeholder="开户银行，如 招商银行"
            aria-label="开户银行"
            value={bank}
            onChange={(e) => setBank(e.target.value)}
            onKeyDown={onKey}
          />
          <input
            className="ui-input"
            inputMode="numeric"
            autoComplete="off"
            maxLength={19}
            placeholder="银行卡号（12-19 位）"
            aria-label="银行卡号"
            value={cardNo}
            onChange={(e) => setCardNo(e.target.value.replace(/\D/g, ''))}
            onKeyDown={onKey}
          />
          {formError ? (
            <div className="ui-dialog-error" role="alert">
              {formError}
            </div>
          ) : null}
          <button type="button" className="ui-btn ui-btn-primary" disabled={binding} onClick={() => void bind()}>
            {binding ? '绑定中…' : '绑定银行卡'}
          </button>
        </div>
      ) : null}
    </SubDialog>
  );
}
