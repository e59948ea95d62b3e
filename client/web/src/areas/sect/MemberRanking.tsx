// The member ranking tab: three boards of the top 10.

import { useCallback, useEffect, useState } from 'react';
import { Avatar } from '../../shared/boot';
import { memberRanking } from './api';
import { useLatest, type Toast } from './hooks';
import { Retry } from './MarketView';
import { errorMessage, MEMBER_BOARDS, type MemberRankRow } from './model';

const MEDALS = ['#f5c518', '#c0c6d0', '#cd7f32'];

export function MemberRanking({ sectId, toast }: { sectId: number; toast: Toast }) {
  const seq = useLatest();
  const [board, setBoard] = useState<string>('orders');
  const [rows, setRows] = useState<MemberRankRow[]>([]);
  const [period, setPeriod] = useState('');
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(() => {
    const latest = seq();
    setLoading(true);
    setError(null);
    memberRanking(sectId, board, 10)
      .then((r) => {
        if (!latest()) return;
        setRows(Array.isArray(r?.items) ? r.items : []);
        setPeriod(typeof r?.period === 'string' ? r.period : '');
        setLoading(false);
      })
      .catch((e: unknown) => {
        if (!latest()) return;
        const text = errorMessage(e, '加载宗门排行榜失败');
        setError(text);
        setLoading(false);
        toast(text, 'error');
      });
  }, [seq, sectId, board, toast]);
  useEffect(load, [load]);

  return (
    <section className="sect-member-ranking" data-testid="sect-member-ranking">
      <div className="sect-tabs" role="tablist" aria-label="成员榜单">
        {MEMBER_BOARDS.map((b) => (
          <button key={b.key} type="button" role="tab" aria-selected={board === b.key} className={`sect-tab${board === b.key ? ' on' : ''}`} onClick={() => setBoard(b.key)}>
            {b.label}
          </button>
        ))}
      </div>
      {error ? (
        <Retry text={error} onRetry={load} />
      ) : loading && rows.length === 0 ? (
        <div className="sect-note">榜单加载中…</div>
      ) : rows.length === 0 ? (
        <div className="sect-empty">暂无榜单数据</div>
      ) : (
        <ol className="sect-rank-list">
          {rows.map((r) => (
            <li key={`${r.rank}-${r.partner_id}`} className="sect-rank-row">
              {r.rank >= 1 && r.rank <= 3 ? (
                <span className="sect-rank-no top" style={{ color: MEDALS[r.rank - 1] }}>
                  <i className="fas fa-crown" aria-hidden="true" />
                  {r.rank}
                </span>
              ) : (
                <span className="sect-rank-no">{r.rank}</span>
              )}
              <Avatar value={r.avatar_url} alt={r.nickname ?? ''} style={{ width: 36, height: 36 }} />
              <span className="sect-rank-main">{r.nickname || '—'}</span>
              <span className="sect-rank-value">
                {r.value ?? 0}
                {r.unit ? ` ${r.unit}` : ''}
              </span>
            </li>
          ))}
        </ol>
      )}
      {period ? <div className="sect-note">统计口径：{period}</div> : null}
    </section>
  );
}
