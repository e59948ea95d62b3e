// The leader's commission ledger: the summary cells and pages of 20 entries.

import { useCallback, useEffect, useState } from 'react';
import { formatRelativeTime } from '../../shared/format';
import { commissions } from './api';
import { useLatest, type Toast } from './hooks';
import { Retry } from './MarketView';
import {
  COMMISSION_STATUS,
  commissionLabel,
  errorMessage,
  memberName,
  type CommissionEntry,
  type CommissionSummary,
  type SectDetail,
} from './model';
import { SectDialog } from './widgets';

/** "+{n} 金币", or "-{n} 金币" for a reversed entry. */
export function commissionAmount(e: Pick<CommissionEntry, 'commission' | 'status'>): string {
  const n = Math.abs(Number(e.commission) || 0);
  return `${e.status === 'reversed' ? '-' : '+'}${n} 金币`;
}

const CELLS: ReadonlyArray<[keyof CommissionSummary, string]> = [
  ['total_commission', '累计分成'],
  ['pending_commission', '待结算'],
  ['settled_commission', '已入账'],
  ['today_commission', '今日'],
  ['month_commission', '本月'],
];

export function CommissionDialog({ sect, toast, onClose }: { sect: SectDetail; toast: Toast; onClose: () => void }) {
  const seq = useLatest();
  const [items, setItems] = useState<CommissionEntry[]>([]);
  const [summary, setSummary] = useState<CommissionSummary>({});
  const [total, setTotal] = useState(0);
  const [page, setPage] = useState(0);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(
    (p: number) => {
      const latest = seq();
      setLoading(true);
      if (p === 1) setError(null);
      commissions(sect.id, p, 20)
        .then((r) => {
          if (!latest()) return;
          const rows = Array.isArray(r?.items) ? r.items : [];
          setItems((prev) => (p === 1 ? rows : [...prev, ...rows]));
          if (r?.summary) setSummary(r.summary);
          setTotal(Number(r?.total) || 0);
          setPage(p);
          setLoading(false);
        })
        .catch((e: unknown) => {
          if (!latest()) return;
          setLoading(false);
          const text = errorMessage(e, '加载分成流水失败');
          if (p === 1) setError(text);
          else toast(text, 'error');
        });
    },
    [seq, sect.id, toast],
  );
  useEffect(() => load(1), [load]);

  return (
    <SectDialog title={`宗门分成 · ${sect.name ?? ''}`} onClose={onClose} testId="sect-commission" wide>
      <p className="sect-note">本宗成员接单金额的 2% 由平台承担，结算入账后进你的金币余额。</p>
      <div className="sect-cells">
        {CELLS.map(([key, label]) => (
          <div key={key} className="sect-cell">
            <small>{label}</small>
            <strong>{Number(summary[key]) || 0} 金币</strong>
          </div>
        ))}
      </div>
      {error ? (
        <Retry text={error} onRetry={() => load(1)} />
      ) : loading && items.length === 0 ? (
        <div className="sect-note">加载中…</div>
      ) : items.length === 0 ? (
        <div className="sect-empty">暂无分成流水</div>
      ) : (
        <ul className="sect-ledger">
          {items.map((e) => (
            <li key={e.id} className="sect-ledger-row" data-entry-id={e.id}>
              <div>
                <strong>{memberName({ partner_id: e.partner_id, nickname: e.partner_nickname })}</strong>{' '}
                <span className="sect-status" style={{ color: COMMISSION_STATUS[e.status ?? '']?.colour }}>
                  {commissionLabel(e.status)}
                </span>
                <div className="sect-ledger-meta">
                  订单 #{e.order_id}　·　订单 {e.order_stones ?? 0} 灵石　·　{formatRelativeTime(e.created_at)}
                  {e.status === 'settled' && e.settled_at ? `　·　入账 ${formatRelativeTime(e.settled_at)}` : ''}
                </div>
              </div>
              <div className="sect-ledger-amount">
                <strong data-testid="commission-amount">{commissionAmount(e)}</strong>
                <small>分成 {e.commission_rate ?? 0}%</small>
              </div>
            </li>
          ))}
        </ul>
      )}
      {items.length > 0 && items.length < total ? (
        <button
          type="button"
          className="ui-btn ui-btn-ghost sect-more-btn"
          disabled={loading}
          onClick={() => load(page + 1)}
        >
          加载更多（{items.length}/{total}）
        </button>
      ) : null}
    </SectDialog>
  );
}
