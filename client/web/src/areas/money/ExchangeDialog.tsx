// "金币兑换灵石": whole coins to stones one to one. The figures after the exchange are the server's.

import { useEffect, useRef, useState } from 'react';
import { coinsToYuan, formatCoins, formatStones } from '../../shared/format';
import { HttpError } from '../../shared/http';
import { useLatest } from '../../shared/load';
import { currencyBalance, exchangeCoins } from './api';
import { messageOf, Modal } from './Modal';
import { exchangeAmount, exchangeError, exchangeRule } from './rules';
import type { ExchangeResult } from './types';
import './money.css';

export type ShowToast = (message: string, type?: 'info' | 'success' | 'error') => void;

export interface ExchangeDialogProps {
  open: boolean;
  onClose: () => void;
  coinAvailable: number;
  showToast: ShowToast;
  onExchanged?: (result: ExchangeResult) => void;
}

export function exchangeFailureText(e: unknown): string {
  if (e instanceof HttpError && e.code === 'INSUFFICIENT_COIN_BALANCE') return '金币不足';
  if (e instanceof HttpError && e.code === 'EXCHANGE_LIMIT_EXCEEDED')
    return `兑换次数或金额超出限制（${exchangeRule()}）`;
  return messageOf(e, '兑换失败');
}

export function ExchangeDialog({ open, onClose, coinAvailable, showToast, onExchanged }: ExchangeDialogProps) {
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<ExchangeResult | null>(null);
  const [available, setAvailable] = useState(coinAvailable);
  const [sending, setSending] = useState(false);
  const busy = useRef(false);

  const balances = useLatest<Awaited<ReturnType<typeof currencyBalance>>>();
  useEffect(() => {
    if (!open) return;
    setText('');
    setError(null);
    setResult(null);
    setAvailable(coinAvailable);
    void balances.run(currencyBalance, (b) => {
      if (typeof b?.coin_available === 'number') setAvailable(b.coin_available);
    });
    return () => balances.cancel();
    // coinAvailable is read when the dialog opens only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const submit = async () => {
    if (busy.current) return;
    const problem = exchangeError(text, available);
    if (problem) return setError(problem);
    busy.current = true;
    setSending(true);
    setError(null);
    try {
      const r = await exchangeCoins(exchangeAmount(text));
      setResult(r);
      setAvailable(r.coin_available);
      setText('');
      onExchanged?.(r);
    } catch (e) {
      const message = exchangeFailureText(e);
      setError(message);
      showToast(message, 'error');
    } finally {
      busy.current = false;
      setSending(false);
    }
  };

  const n = exchangeAmount(text);
  return (
    <Modal open={open} title="金币兑换灵石" onClose={onClose} testId="exchange">
      <p className="money-muted">金币与灵石 1:1 兑换，兑换后灵石可用于订单与礼物支付；本弹窗仅支持金币兑换灵石。</p>
      <label className="money-field">
        <span>兑换金币</span>
        <input
          inputMode="numeric"
          placeholder="0"
          value={text}
          onChange={(e) => setText(e.target.value)}
          aria-label="兑换金币"
        />
      </label>
      <p className="money-muted" data-testid="exchange-rule">
        可用余额 {formatCoins(available)}（¥{coinsToYuan(available)}） · {exchangeRule()}
      </p>
      <p>
        预计到账 {formatCoins(n)} → {formatStones(n)}
      </p>
      {error ? (
        <p className="money-error" role="alert">
          {error}
        </p>
      ) : null}
      {result ? (
        <div className="money-result" data-testid="exchange-result">
          <p>
            兑换成功：{formatCoins(result.coins)} → {formatStones(result.stones)}
          </p>
          <p>
            当前余额：{formatCoins(result.coin_available)} · {formatStones(result.stone_balance)}
          </p>
        </div>
      ) : null}
      <div className="ui-dialog-actions">
        <button type="button" className="money-btn primary" disabled={sending} onClick={() => void submit()}>
          {sending ? '兑换中…' : '确认兑换'}
        </button>
      </div>
    </Modal>
  );
}
