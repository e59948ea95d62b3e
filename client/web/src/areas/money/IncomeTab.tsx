// The workbench's income tab: summary, balances with exchange and withdrawal, income orders by
// settle status, the coin ledger and the withdrawal records.

import { useCallback, useEffect, useState } from 'react';
import { formatCoins, formatOrderPrice, formatRelativeTime, formatStones } from '../../shared/format';
import { useLatest } from '../../shared/load';
import { currencyBalance, incomeOrders, incomeSummary, ledger, withdrawRecords, workerWallet } from './api';
import type { WorkbenchGate } from './DepositTab';
import { ExchangeDialog, type ShowToast } from './ExchangeDialog';
import { messageOf } from './Modal';
import { reasonLabel } from './reasons';
import { signed } from './ledger';
import type { CurrencyBalance, IncomeOrder, IncomeSummary, LedgerEntry, WithdrawRecord, WorkerWallet } from './types';
import { WithdrawDialog } from './WithdrawDialog';
import { WithdrawRecordList } from './WithdrawRecordList';
import './money.css';

export const SETTLE_STATUS: Readonly<Record<string, [string, string]>> = {
  pending: ['待结算', 'warning'],
  frozen: ['冻结中', 'info'],
  settled: ['已入账', 'success'],
  refunded: ['已退款', 'error'],
};
const FILTERS: ReadonlyArray<[string, string]> = [
  ['all', '全部'],
  ['pending', '待结算'],
  ['frozen', '冻结中'],
  ['settled', '已入账'],
  ['refunded', '已退款'],
];
const SERVICE: Readonly<Record<string, string>> = { play: '陪玩', watch: '历史服务' };

export interface IncomeTabProps {
  showToast: ShowToast;
  gate?: WorkbenchGate | null;
}

/** A paged list that appends pages and drops stale replies. */
function usePaged<T>(fetchPage: (page: number) => Promise<{ items: T[]; total: number }>, showToast: ShowToast) {
  const [items, setItems] = useState<T[]>([]);
  const [total, setTotal] = useState(0);
  const [page, setPage] = useState(0);
  const [loading, setLoading] = useState(false);
  const [failed, setFailed] = useState(false);
  const pages = useLatest<{ items: T[]; total: number }>();
  const load = useCallback(
    (p: number) => {
      setLoading(true);
      setFailed(false);
      if (p === 1) {
        setItems([]);
        setPage(0);
      }
      return pages.run(
        () => fetchPage(p),
        (r) => {
          setItems((list) => (p === 1 ? r.items : [...list, ...r.items]));
          setTotal(r.total);
          setPage(p);
          setLoading(false);
        },
        (e) => {
          setFailed(true);
          showToast(messageOf(e, '加载失败'), 'error');
          setLoading(false);
        },
      );
    },
    [fetchPage, showToast, pages],
  );
  return { items, total, page, loading, failed, load };
}

function Failed({ onRetry }: { onRetry: () => void }) {
  return (
    <p className="money-muted" role="alert">
      加载失败{' '}
      <button type="button" className="money-btn" onClick={onRetry}>
        重试
      </button>
    </p>
  );
}

export function IncomeTab({ showToast, gate }: IncomeTabProps) {
  const [wallet, setWallet] = useState<WorkerWallet | null>(null);
  const [balance, setBalance] = useState<CurrencyBalance | null>(null);
  const [summary, setSummary] = useState<IncomeSummary | null>(null);
  const [headLoading, setHeadLoading] = useState(false);
  const [headFailed, setHeadFailed] = useState(false);
  const [filter, setFilter] = useState('all');
  const [exchangeOpen, setExchangeOpen] = useState(false);
  const [withdrawOpen, setWithdrawOpen] = useState(false);

  const fetchOrders = useCallback((p: number) => incomeOrders(p, filter), [filter]);
  const fetchLedger = useCallback((p: number) => ledger({ currency: 'coin', page: p, page_size: 20 }), []);
  const fetchRecords = useCallback((p: number) => withdrawRecords(p), []);
  const orders = usePaged<IncomeOrder>(fetchOrders, showToast);
  const coins = usePaged<LedgerEntry>(fetchLedger, showToast);
  const records = usePaged<WithdrawRecord>(fetchRecords, showToast);

  const loadHead = useCallback(async () => {
    setHeadLoading(true);
    setHeadFailed(false);
    try {
      const [w, b, s] = await Promise.all([workerWallet(), currencyBalance(), incomeSummary()]);
      setWallet(w);
      setBalance(b);
      setSummary(s);
    } catch (e) {
      setHeadFailed(true);
      showToast(messageOf(e, '加载失败'), 'error');
    } finally {
      setHeadLoading(false);
    }
  }, [showToast]);

  const { load: loadOrders } = orders;
  const { load: loadCoins } = coins;
  const { load: loadRecords } = records;
  useEffect(() => {
    if (gate) return;
    void loadHead();
    void loadCoins(1);
    void loadRecords(1);
  }, [gate, loadHead, loadCoins, loadRecords]);
  useEffect(() => {
    if (!gate) void loadOrders(1);
  }, [gate, loadOrders]);

  if (gate)
    return (
      <section className="money-section" data-testid="income-tab">
        <h3>你还没有成为陪玩</h3>
        <button type="button" className="money-btn primary" onClick={gate.onAction}>
          {gate.actionLabel}
        </button>
      </section>
    );

  const head = (body: React.ReactNode) =>
    headFailed ? (
      <Failed onRetry={() => void loadHead()} />
    ) : headLoading && !summary ? (
      <p className="money-muted">加载中…</p>
    ) : (
      body
    );
  return (
    <section className="money-section" data-testid="income-tab">
      <h4>收入概览</h4>
      {head(
        <div className="money-cards" data-testid="income-summary">
          {(
            [
              ['今日收入', summary?.today, '按 UTC+8 日历日'],
              ['本周收入', summary?.week, '周一为周首'],
              ['累计收入', summary?.total, '入驻至今'],
            ] as const
          ).map(([title, v, foot], i) => (
            <article key={title} className={`card money-card${i === 0 ? ' highlight' : ''}`}>
              <span>{title}</span>
              <div className="money-figure">
                <img src="/peiwan/coin.png" alt="" width={20} height={20} /> {formatCoins(v)}
              </div>
              <span className="money-muted">{foot}</span>
            </article>
          ))}
        </div>,
      )}
      <h4>我的余额</h4>
      {head(
        <div className="card money-card" data-testid="income-balance">
          <div>
            可提现余额 <b>{formatCoins(wallet?.available)}</b> · 待结算金币 <b>{formatCoins(wallet?.pending)}</b>
          </div>
          <p className="money-muted">
            订单完成后金币首先进入待结算资金池（不可提现），72 小时锁定期结束后自动转入可提现余额。
          </p>
          <div className="money-actions">
            <button type="button" className="money-btn" onClick={() => setExchangeOpen(true)}>
              兑换
            </button>
            <button type="button" className="money-btn primary" onClick={() => setWithdrawOpen(true)}>
              去提现
            </button>
          </div>
          <p className="money-muted">
            累计总收入 {formatCoins(wallet?.total_income)} · 冻结 {formatCoins(wallet?.frozen)} · 灵石余额{' '}
            {formatStones(balance?.stone_balance)}
          </p>
        </div>,
      )}
      <h4>收入明细</h4>
      <div className="money-switch" role="group" aria-label="结算状态">
        {FILTERS.map(([id, label]) => (
          <button
            key={id}
            type="button"
            aria-pressed={id === filter}
            className={`money-chip${id === filter ? ' active' : ''}`}
            onClick={() => setFilter(id)}
          >
            {label}
          </button>
        ))}
      </div>
      {orders.failed ? (
        <Failed onRetry={() => void orders.load(orders.page + 1 || 1)} />
      ) : orders.items.length === 0 && !orders.loading ? (
        <p className="money-muted">暂无收入订单</p>
      ) : (
        orders.items.map((o) => {
          const [label, tone] = SETTLE_STATUS[o.settle_status] ?? [o.settle_status, 'muted'];
          const service = SERVICE[o.partner_type ?? ''] ?? o.partner_type ?? '';
          return (
            <div key={o.order_id} className="money-entry" data-testid="income-order">
              <div>
                <div className="money-entry-title">
                  订单号：#{o.order_id} <span className={`money-tag ${tone}`}>{label}</span>
                </div>
                <div className="money-muted">
                  下单用户：{o.counterparty?.nickname || '未知用户'} ·{' '}
                  {formatRelativeTime(o.updated_at || o.created_at)}
                </div>
                <div className="money-muted">
                  {service}
                  {o.game ? ` · ${o.game}` : ''} · 订单金额 {formatOrderPrice(o)}
                  {o.frozen_until ? ` · 冻结至 ${formatRelativeTime(o.frozen_until)}` : ''}
                </div>
              </div>
              <div className="money-plus">+{formatCoins(o.amount_coins)}</div>
            </div>
          );
        })
      )}
      {orders.items.length < orders.total ? (
        <button
          type="button"
          className="money-btn"
          disabled={orders.loading}
          onClick={() => void orders.load(orders.page + 1)}
        >
          加载更多
        </button>
      ) : null}
      <h4>收入流水</h4>
      {coins.failed ? (
        <Failed onRetry={() => void coins.load(coins.page + 1 || 1)} />
      ) : coins.items.length === 0 && !coins.loading ? (
        <p className="money-muted">暂无收入流水</p>
      ) : (
        coins.items.map((e) => (
          <div key={e.id} className="money-entry" data-testid="income-ledger-entry">
            <span>{reasonLabel(e.reason)}</span>
            <span className={e.delta >= 0 ? 'money-plus' : 'money-minus'}>{signed(e.delta, String(e.delta))}</span>
            <span className="money-muted">{formatRelativeTime(e.created_at)}</span>
          </div>
        ))
      )}
      {coins.items.length < coins.total ? (
        <button
          type="button"
          className="money-btn"
          disabled={coins.loading}
          onClick={() => void coins.load(coins.page + 1)}
        >
          加载更多
        </button>
      ) : null}
      {records.failed ? (
        <Failed onRetry={() => void records.load(records.page + 1 || 1)} />
      ) : (
        <WithdrawRecordList
          records={records.items}
          total={records.total}
          loading={records.loading}
          onMore={() => void records.load(records.page + 1)}
        />
      )}
      <ExchangeDialog
        open={exchangeOpen}
        onClose={() => setExchangeOpen(false)}
        coinAvailable={balance?.coin_available ?? 0}
        showToast={showToast}
        onExchanged={(r) => {
          showToast(`兑换成功：${formatCoins(r.coins)} → ${formatStones(r.stones)}`, 'success');
          void loadHead();
          void coins.load(1);
        }}
      />
      <WithdrawDialog
        open={withdrawOpen}
        onClose={() => setWithdrawOpen(false)}
        availableCoins={wallet?.available ?? 0}
        showToast={showToast}
        onWithdrawSubmitted={() => {
          void loadHead();
          void coins.load(1);
          void records.load(1);
        }}
      />
    </section>
  );
}
