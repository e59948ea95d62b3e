// "提现记录": withdrawal rows with their status chips and "加载更多".

import { coinsToYuan, formatCoins, formatRelativeTime } from '../../shared/format';
import type { WithdrawRecord } from './types';
import './money.css';

export const WITHDRAW_STATUS: Readonly<Record<string, [string, string]>> = {
  pending: ['待审核', 'warning'],
  approved: ['审核通过，待打款', 'info'],
  paying: ['打款中', 'warning'],
  paid: ['已打款', 'success'],
  failed: ['打款失败', 'error'],
  rejected: ['已驳回', 'error'],
};

export interface WithdrawRecordListProps {
  records: WithdrawRecord[];
  total: number;
  loading: boolean;
  onMore: () => void;
}

export function WithdrawRecordList({ records, total, loading, onMore }: WithdrawRecordListProps) {
  return (
    <section className="money-section" data-testid="withdraw-records">
      <h4>提现记录</h4>
      {loading && records.length === 0 ? (
        <p className="money-muted">记录加载中…</p>
      ) : records.length === 0 ? (
        <p className="money-muted">暂无提现记录</p>
      ) : (
        records.map((r) => {
          const [label, tone] = WITHDRAW_STATUS[r.status] ?? [r.status, 'muted'];
          return (
            <div key={r.id} className="money-entry" data-testid="withdraw-record">
              <div>
                <div className="money-entry-title">
                  {formatCoins(r.amount)}（¥{coinsToYuan(r.amount)}）{' '}
                  <span className={`money-tag ${tone}`}>{label}</span>
                </div>
                <div className="money-muted">
                  个税 {formatCoins(r.tax)} · 到手 {formatCoins(r.net_amount)} · {r.bank_name ?? ''}{' '}
                  {r.holder_name ?? ''}
                </div>
                {r.status === 'paid' && r.paid_at ? (
                  <div className="money-muted">打款时间：{formatRelativeTime(r.paid_at)}</div>
                ) : null}
                {r.reject_reason ? <div className="money-muted">原因：{r.reject_reason}</div> : null}
              </div>
              <div className="money-muted">{formatRelativeTime(r.created_at)}</div>
            </div>
          );
        })
      )}
      {records.length < total ? (
        <button type="button" className="money-btn" disabled={loading} onClick={onMore}>
          {loading ? '加载中…' : '加载更多'}
        </button>
      ) : null}
    </section>
  );
}
