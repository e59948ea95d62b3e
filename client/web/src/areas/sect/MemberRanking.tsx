// The member ranking tab: three boards of the top 10.

import { useCallback, useState } from 'react';
import { Avatar } from '../../shared/boot';
import { memberRanking } from './api';
import { BoardTabs, MEDALS, useBoard } from './boards';
import type { Toast } from './hooks';
import { Retry } from './MarketView';
import { MEMBER_BOARDS, type MemberRankRow } from './model';

export function MemberRanking({ sectId, toast }: { sectId: number; toast: Toast }) {
  const [board, setBoard] = useState<string>('orders');
  const fetch = useCallback(() => memberRanking(sectId, board, 10), [sectId, board]);
  const { data, loading, error, load } = useBoard(fetch, toast);
  const rows: MemberRankRow[] = Array.isArray(data?.items) ? data.items : [];
  const period = typeof data?.period === 'string' ? data.period : '';

  return (
    <section className="sect-member-ranking" data-testid="sect-member-ranking">
      <BoardTabs label="成员榜单" boards={MEMBER_BOARDS} board={board} onBoard={setBoard} />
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
