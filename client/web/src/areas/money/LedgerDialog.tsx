// "收支明细": the stone or coin ledger with direction chips, the period sums, day groups and a pager.

import { useEffect, useState } from 'react';
import { formatCoins, formatRelativeTime, formatStones } from '../../shared/format';
import { useLoad } from '../../shared/load';
import { ledger } from './api';
import { entryLine, groupByDay, pageCount, signed } from './ledger';
import { LIST_LAYER, messageOf, Modal } from './Modal';
import { reasonLabel } from './reasons';
import type { LedgerPage } from './types';
import './money.css';

export type Currency = 'stone' | 'coin';
type Direction = '' | 'in' | 'out';

const DIRECTIONS: ReadonlyArray<[Direction, string]> = [
  ['', '全部'],
  ['in', '收入'],
  ['out', '支出'],
];
const PAGE_SIZE = 20;

export const amountIn = (currency: Currency, n: unknown) => (currency === 'stone' ? formatStones(n) : formatCoins(n));

export interface LedgerDialogProps {
  open: boolean;
  initialCurrency?: Currency;
  onClose: () => void;
}

export function LedgerDialog({ open, initialCurrency = 'coin', onClose }: LedgerDialogProps) {
  const [currency, setCurrency] = useState<Currency>(initialCurrency);
  const [direction, setDirection] = useState<Direction>('');
  const [page, setPage] = useState(1);

  const ledgerLoad = useLoad<LedgerPage | null>(
    () => (open ? ledger({ currency, direction, page, page_size: PAGE_SIZE }) : null),
    [open, currency, direction, page],
    null,
  );
  const setEntries = ledgerLoad.set;
  const { loading } = ledgerLoad;
  // A failed page shows no entries.
  const data = ledgerLoad.failed ? null : ledgerLoad.data;
  const error = ledgerLoad.failed ? messageOf(ledgerLoad.error, '获取流水失败') : null;

  useEffect(() => {
    if (!open) return;
    setCurrency(initialCurrency);
    setDirection('');
    setPage(1);
    setEntries(null);
  }, [open, initialCurrency, setEntries]);

  const choose = (c: Currency, d: Direction) => {
    setCurrency(c);
    setDirection(d);
    setPage(1);
  };
  const pages = data ? pageCount(data.total, data.page_size) : 1;
  const items = data?.items ?? [];
  const word = currency === 'stone' ? '灵石' : '金币';
  const sum = (v: unknown) => (data && typeof v === 'number' ? amountIn(currency, v) : '--');

  return (
    <Modal open={open} title="收支明细" onClose={onClose} layer={LIST_LAYER} testId="ledger" wide>
      <div className="money-row">
        <div className="money-switch" role="group" aria-label="币种">
          {(['stone', 'coin'] as const).map((c) => (
            <button
              key={c}
              type="button"
              aria-pressed={c === currency}
              className={`money-chip${c === currency ? ' active' : ''}`}
              onClick={() => choose(c, direction)}
            >
              {c === 'stone' ? '灵石' : '金币'}
            </button>
          ))}
        </div>
        <div className="money-switch" role="group" aria-label="方向">
          {DIRECTIONS.map(([d, label]) => (
            <button
              key={label}
              type="button"
              aria-pressed={d === direction}
              className={`money-chip${d === direction ? ' active' : ''}`}
              onClick={() => choose(currency, d)}
            >
              {label}
            </button>
          ))}
        </div>
      </div>
      <div className="money-sums" data-testid="ledger-sums">
        <span>
          收入 <b>{sum(data?.sum_in)}</b>
        </span>
        <span>
          支出 <b>{sum(data?.sum_out)}</b>
        </span>
      </div>
      <div className="money-list" data-testid="ledger-body">
        {loading ? (
          <p className="money-muted">加载中…</p>
        ) : error ? (
          <div className="money-empty" role="alert">
            <p>加载失败</p>
            <p className="money-muted">{error}</p>
            <button type="button" className="money-btn" onClick={() => void ledgerLoad.reload()}>
              重试
            </button>
          </div>
        ) : items.length === 0 ? (
          <p className="money-empty">
            {direction !== '' && (data?.total ?? 0) === 0 ? '该筛选下暂无记录' : `暂无${word}流水`}
          </p>
        ) : (
          groupByDay(items).map((g) => (
            <section key={g.day} className="money-day">
              <h4>{g.day}</h4>
              {g.items.map((e) => (
                <div key={e.id} className="money-entry" data-testid="ledger-entry">
                  <div>
                    <div className="money-entry-title">{reasonLabel(e.reason)}</div>
                    <div className="money-muted">{entryLine(e)}</div>
                  </div>
                  <div className="money-entry-side">
                    <div className={e.delta >= 0 ? 'money-plus' : 'money-minus'}>
                      {signed(e.delta, amountIn(currency, e.delta))}
                    </div>
                    <div className="money-muted">
                      余额 {amountIn(currency, e.balance_after)} · {formatRelativeTime(e.created_at)}
                    </div>
                  </div>
                </div>
              ))}
            </section>
          ))
        )}
      </div>
      <div className="money-pager">
        <span>
          第{page} / {pages}页
        </span>
        <button type="button" className="money-btn" disabled={loading || page <= 1} onClick={() => setPage(page - 1)}>
          上一页
        </button>
        <button
          type="button"
          className="money-btn"
          disabled={loading || page >= pages}
          onClick={() => setPage(page + 1)}
        >
          下一页
        </button>
      </div>
    </Modal>
  );
}
