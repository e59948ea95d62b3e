// The sect ranking: three boards of the top 50, my sect's place and the rows that open a sect.

import { useCallback, useState } from 'react';
import { sectRanking } from './api';
import { BoardTabs, MEDALS, useBoard } from './boards';
import type { Toast } from './hooks';
import { gradeLabel, SECT_BOARDS, type SectRankRow } from './model';
import { Retry } from './MarketView';
import { SectBadgeImage } from './widgets';

export function rankLine(
  mySectId: number | null,
  myRank: { sect_id?: number; rank?: number } | null | undefined,
): string {
  if (!mySectId) return '加入宗门后可查看本宗排名';
  const rank = Number(myRank?.rank);
  return Number.isInteger(rank) && rank > 0 ? `我宗排名：第 ${rank} 名` : '我宗暂未上榜';
}

export const ratingText = (r: unknown) => (Number(r) ? `评分 ${Number(r).toFixed(2)}` : '评分 —');

export function RankingView({
  toast,
  mySectId,
  onBack,
  onOpenSect,
}: {
  toast: Toast;
  mySectId: number | null;
  onBack: () => void;
  onOpenSect: (id: number) => void;
}) {
  const [board, setBoard] = useState<string>('volume');
  const fetch = useCallback(() => sectRanking(board, 50), [board]);
  const { data, loading, error, load } = useBoard(fetch, toast);
  const rows: SectRankRow[] = Array.isArray(data?.items) ? data.items : [];
  const myRank = data?.my_rank ?? null;
  const total = Number(data?.total) || 0;

  return (
    <div className="sect-ranking" data-testid="sect-ranking">
      <header className="sect-market-head">
        <button type="button" className="ui-btn ui-btn-ghost" onClick={onBack}>
          返回宗门市场
        </button>
        <h2>宗门排行榜</h2>
      </header>
      <BoardTabs label="排行榜" boards={SECT_BOARDS} board={board} onBoard={setBoard} />
      <div className="sect-rank-line" data-testid="sect-rank-line">
        <span>{rankLine(mySectId, myRank)}</span>
        <span>共 {total} 个宗门</span>
      </div>
      {error ? (
        <Retry text={error} onRetry={load} />
      ) : loading && rows.length === 0 ? (
        <div className="sect-note">加载中…</div>
      ) : rows.length === 0 ? (
        <div className="sect-empty">暂无上榜宗门</div>
      ) : (
        <ol className="sect-rank-list">
          {rows.map((r) => (
            <li key={r.id}>
              <button type="button" className="sect-rank-row" onClick={() => onOpenSect(r.id)}>
                <span
                  className="sect-rank-no"
                  style={r.rank >= 1 && r.rank <= 3 ? { color: MEDALS[r.rank - 1] } : undefined}
                >
                  {r.rank}
                </span>
                <SectBadgeImage url={r.badge_url} level={r.level} size={36} />
                <span className="sect-rank-main">
                  <span className="sect-rank-name">
                    {r.name} <small>{gradeLabel(r.level)}</small>
                    {mySectId && r.id === mySectId ? <span className="sect-mine">我宗</span> : null}
                  </span>
                  <small>
                    宗主 {r.leader_nickname}　·　成员 {r.member_count ?? 0}/{r.capacity ?? 0}
                  </small>
                </span>
                <span className="sect-rank-value">
                  <span>{Math.trunc(Number(r.monthly_volume) || 0)} 灵石</span>
                  <small>{ratingText(r.avg_rating)}</small>
                </span>
              </button>
            </li>
          ))}
        </ol>
      )}
      {total > rows.length && rows.length > 0 ? (
        <div className="sect-note">
          仅展示前 {rows.length} 名，共 {total} 个宗门
        </div>
      ) : null}
    </div>
  );
}
