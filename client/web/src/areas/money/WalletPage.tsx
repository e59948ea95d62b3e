// "我的钱包": the stone and coin balances with their actions, the ledger and the recharge orders.
// Balances show "--" until the server's figures arrive, and change only from its replies.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { PageProps, WalletParams } from '../../platform';
import { useShell } from '../../platform';
import { useLoad } from '../../shared/load';
import { useApp } from '../../shared/store';
import { currencyBalance } from './api';
import { ExchangeDialog, type ShowToast } from './ExchangeDialog';
import { LedgerDialog, type Currency } from './LedgerDialog';
import { messageOf } from './Modal';
import { RechargeOrdersDialog } from './RechargeOrdersDialog';
import type { CurrencyBalance } from './types';
import { WithdrawDialog } from './WithdrawDialog';
import './money.css';

const known = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** A coin amount without the unit: two decimals at most, trailing zeros dropped. */
export function coinFigure(v: unknown): string {
  if (!known(v)) return '--';
  const r = Math.round(v * 100) / 100;
  return String(r === 0 ? 0 : r);
}

/** The stone balance, truncated, with thousands grouping. */
export function stoneFigure(v: unknown): string {
  if (!known(v)) return '--';
  const whole = Math.trunc(v);
  return (whole === 0 ? 0 : whole).toLocaleString('en-US');
}

export default function WalletPage({ params }: PageProps<WalletParams>) {
  const shell = useShell();
  const toast = useApp((s) => s.actions.ui.showToast);
  const rechargeOpen = useApp((s) => s.ui.rechargeOpen);
  const showToast: ShowToast = useCallback((message, type = 'info') => toast({ message, type }), [toast]);
  const balanceLoad = useLoad<CurrencyBalance | null>(() => currencyBalance(), [], null);
  const { data: balance, loading } = balanceLoad;
  const error = balanceLoad.failed ? messageOf(balanceLoad.error, '获取余额失败') : null;
  const load = balanceLoad.reload;
  const [ledgerCurrency, setLedgerCurrency] = useState<Currency>(params.currency ?? 'coin');
  const [ledgerOpen, setLedgerOpen] = useState(!!params.records);
  const [ordersOpen, setOrdersOpen] = useState(false);
  const [exchangeOpen, setExchangeOpen] = useState(false);
  const [withdrawOpen, setWithdrawOpen] = useState(false);

  useEffect(() => {
    setLedgerCurrency(params.currency ?? 'coin');
    if (params.records) setLedgerOpen(true);
  }, [params.currency, params.records]);

  // The recharge dialog is the shell's: when it closes, the balance is read again.
  const wasRecharging = useRef(rechargeOpen);
  useEffect(() => {
    if (wasRecharging.current && !rechargeOpen) void load();
    wasRecharging.current = rechargeOpen;
  }, [rechargeOpen, load]);

  const openLedger = (c: Currency) => {
    setLedgerCurrency(c);
    setLedgerOpen(true);
  };
  const debt = balance?.coin_debt;

  return (
    <section className="money-page animate-fade-in-up" data-testid="wallet-page">
      <header className="money-head">
        <div>
          <h2>我的钱包</h2>
          <p className="money-muted">灵石用于平台内消费，金币是服务收益，可兑换或提现至银行卡。</p>
        </div>
        <button type="button" className="money-btn" disabled={loading} onClick={() => void load()}>
          {loading ? '刷新中…' : '刷新'}
        </button>
      </header>
      {error ? (
        <div className="money-alert" role="alert">
          <span>{error}</span>
          <button type="button" className="money-btn" onClick={() => void load()}>
            重试
          </button>
        </div>
      ) : null}
      <div className="money-cards">
        <article className="card money-card" data-testid="stone-card">
          <div className="money-card-head">
            <img src="/peiwan/stone-gem.png" alt="" width={28} height={28} />
            <div>
              <h3>灵石</h3>
              <span className="money-muted">平台消费余额</span>
            </div>
          </div>
          <div className="money-figure" data-testid="stone-balance">
            {stoneFigure(balance?.stone_balance)}
          </div>
          <p className="money-muted">用于订单等平台内场景消费，只能通过充值获得。</p>
          <div className="money-actions">
            <button type="button" className="money-btn primary" onClick={() => shell.openRecharge()}>
              去充值
            </button>
            <button type="button" className="money-btn" onClick={() => openLedger('stone')}>
              查看明细
            </button>
            <button type="button" className="money-btn" onClick={() => setOrdersOpen(true)}>
              充值订单
            </button>
          </div>
        </article>
        <article className="card money-card" id="gold" data-testid="coin-card">
          <div className="money-card-head">
            <img src="/peiwan/coin.png" alt="" width={28} height={28} />
            <div>
              <h3>金币</h3>
              <span className="money-muted">可用余额</span>
            </div>
          </div>
          <div className="money-figure" data-testid="coin-available">
            {coinFigure(balance?.coin_available)}
          </div>
          <p className="money-muted" data-testid="coin-line">
            待结算 {coinFigure(balance?.coin_pending)} · 冻结 {coinFigure(balance?.coin_frozen)}
            {known(debt) && debt > 0 ? ` · 欠款 ${coinFigure(debt)}` : ''}
          </p>
          <div className="money-actions">
            <button type="button" className="money-btn primary" onClick={() => setWithdrawOpen(true)}>
              去提现
            </button>
            <button type="button" className="money-btn" onClick={() => setExchangeOpen(true)}>
              去兑换
            </button>
            <button type="button" className="money-btn" onClick={() => openLedger('coin')}>
              查看明细
            </button>
          </div>
        </article>
      </div>
      <p className="money-muted money-note">
        金币与灵石固定 1:1 兑换。提现仅支持已绑定的银行卡，并需要完成实名认证与人脸核身；所有余额与流水以服务端为准。
      </p>
      <LedgerDialog open={ledgerOpen} initialCurrency={ledgerCurrency} onClose={() => setLedgerOpen(false)} />
      <RechargeOrdersDialog open={ordersOpen} onClose={() => setOrdersOpen(false)} />
      <WithdrawDialog
        open={withdrawOpen}
        onClose={() => setWithdrawOpen(false)}
        availableCoins={balance?.coin_available ?? 0}
        showToast={showToast}
        onWithdrawSubmitted={() => void load()}
      />
      <ExchangeDialog
        open={exchangeOpen}
        onClose={() => setExchangeOpen(false)}
        coinAvailable={balance?.coin_available ?? 0}
        showToast={showToast}
        onExchanged={() => void load()}
      />
    </section>
  );
}
