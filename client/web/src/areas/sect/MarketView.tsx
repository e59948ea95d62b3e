// The sect market: my status with the header button, the tabs, the filters of "全部宗门", the
// recommended sects, the card list with load-more, and the create dialog.

import { useCallback, useEffect, useRef, useState } from 'react';
import { isEnterSubmit } from '../../shared/ui';
import { GameIcon } from '../market';
import { listSects, unfollowSect, type ListQuery } from './api';
import { CreateDialog } from './CreateDialog';
import { loadDictionaries } from './dictionaries';
import { useAlive, useLatest, type Toast } from './hooks';
import {
  categoryLabel,
  errorMessage,
  GRADE_OPTIONS,
  MARKET_TABS,
  scheduleTime,
  SORTS,
  type MarketTab,
  type MySectStatus,
  type SectCard,
  type Taxonomies,
} from './model';
import { SectPicture } from './widgets';

const PAGE_SIZE = 12;
const CATEGORY_STYLES = [
  { icon: 'fa-desktop', name: '端游' },
  { icon: 'fa-mobile-screen', name: '手游' },
  { icon: 'fa-microphone', name: '语音娱乐' },
] as const;

export interface MarketViewProps {
  toast: Toast;
  /** Bumped by the parent when the market shows again after a sect: reloads status and list. */
  reloadKey: number;
  onOpenSect: (id: number) => void;
  onRanking: () => void;
  status: StatusState;
  reloadStatus: () => void;
}

export type StatusState =
  { state: 'loading' } | { state: 'ready'; data: MySectStatus } | { state: 'failed'; error: string };

/** The header button of my status (text, note, tooltip, enabled) and what its click does. */
export function headerButton(
  s: StatusState,
  now: Date = new Date(),
): {
  kind: 'retry' | 'enter' | 'pending' | 'create';
  label: string;
  badge?: string;
  title?: string;
  enabled: boolean;
  message?: string;
  sectId?: number;
} {
  if (s.state === 'failed') return { kind: 'retry', label: '重试', enabled: true, message: s.error };
  if (s.state === 'loading')
    return { kind: 'create', label: '创建宗门', enabled: false, message: '宗门状态加载中，请稍后重试' };
  const d = s.data;
  if (d.sect && d.sect.id) {
    const n = d.pending_applications?.length ?? 0;
    return {
      kind: 'enter',
      label: '进入宗门',
      badge: n > 0 ? `待审核 ${n}` : undefined,
      enabled: true,
      sectId: d.sect.id,
    };
  }
  if (d.membership?.status === 'pending' || d.my_application) {
    const when = scheduleTime(d.my_application?.created_at, now);
    return {
      kind: 'pending',
      label: '审核中',
      enabled: true,
      message: `已申请「${d.my_application?.sect_name || '宗门'}」，等待宗主审核${when ? `（${when} 提交）` : ''}`,
    };
  }
  if (d.can_create) return { kind: 'create', label: '创建宗门', enabled: true };
  const cool = d.cooldown_until ? scheduleTime(d.cooldown_until, now) : '';
  const reason = `${d.create_blocked_reason || '暂不可创建宗门'}${cool ? `（${cool} 后恢复资格）` : ''}`;
  return { kind: 'create', label: '创建宗门', enabled: false, title: reason, message: reason };
}

export function MarketView({ toast, reloadKey, onOpenSect, onRanking, status, reloadStatus }: MarketViewProps) {
  const [tab, setTab] = useState<MarketTab>('all');
  const [category, setCategory] = useState('');
  const [game, setGame] = useState('');
  const [tag, setTag] = useState('');
  const [keywordInput, setKeywordInput] = useState('');
  const [keyword, setKeyword] = useState('');
  const [level, setLevel] = useState(0);
  const [sort, setSort] = useState<string>('level');
  const [items, setItems] = useState<SectCard[]>([]);
  const [total, setTotal] = useState(0);
  const [page, setPage] = useState(1);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [tax, setTax] = useState<Taxonomies | null>(null);
  const [taxError, setTaxError] = useState<string | null>(null);
  const [games, setGames] = useState<string[]>([]);
  const [gamesError, setGamesError] = useState<string | null>(null);
  const [gamesOpen, setGamesOpen] = useState(false);
  const [recommended, setRecommended] = useState<SectCard[]>([]);
  const [creating, setCreating] = useState(false);
  const [busyUnfollow, setBusyUnfollow] = useState<number | null>(null);
  const alive = useAlive();
  const listSeq = useLatest();
  const dictSeq = useLatest();
  const recSeq = useLatest();
  const dictAsked = useRef(false);
  const recAsked = useRef(false);

  const query = useCallback(
    (p: number): ListQuery => ({
      page: p,
      page_size: PAGE_SIZE,
      sort_by: sort,
      tab,
      level,
      keyword,
      ...(tab === 'all' ? { category, game, tag } : {}),
    }),
    [sort, tab, level, keyword, category, game, tag],
  );

  const load = useCallback(
    (p: number) => {
      const latest = listSeq();
      setLoading(true);
      if (p === 1) setError(null);
      listSects(query(p))
        .then((r) => {
          if (!latest()) return;
          const rows = Array.isArray(r?.items) ? r.items : [];
          setItems((prev) => (p === 1 ? rows : [...prev, ...rows]));
          setTotal(Number(r?.total) || 0);
          setPage(p);
          setError(null);
          setLoading(false);
        })
        .catch((e: unknown) => {
          if (!latest()) return;
          const text = errorMessage(e, '加载宗门列表失败');
          setError(text);
          setLoading(false);
          toast(text, 'error');
        });
    },
    [listSeq, query, toast],
  );

  useEffect(() => load(1), [load, reloadKey]);

  const loadDicts = useCallback(() => {
    const latest = dictSeq();
    setTaxError(null);
    setGamesError(null);
    void loadDictionaries('分类/标签加载失败', '游戏类型加载失败').then((d) => {
      if (!latest()) return;
      if (d.tax) setTax(d.tax);
      if (d.games) setGames(d.games);
      setTaxError(d.taxError);
      setGamesError(d.gamesError);
    });
  }, [dictSeq]);

  useEffect(() => {
    if (tab !== 'all') return;
    if (!dictAsked.current) {
      dictAsked.current = true;
      loadDicts();
    }
    if (!recAsked.current) {
      recAsked.current = true;
      const latest = recSeq();
      listSects({ min_level: 4, sort_by: 'level', page_size: 5, page: 1 })
        .then((r) => latest() && setRecommended(Array.isArray(r?.items) ? r.items : []))
        .catch(() => {});
    }
  }, [tab, loadDicts, recSeq]);

  const unfollow = (card: SectCard) => {
    if (busyUnfollow !== null) return;
    setBusyUnfollow(card.id);
    unfollowSect(card.id)
      .then(() => {
        if (!alive()) return;
        setItems((prev) => prev.filter((c) => c.id !== card.id));
        setTotal((t) => Math.max(0, t - 1));
        toast('已取消关注', 'success');
      })
      .catch((e: unknown) => alive() && toast(errorMessage(e, '取消关注失败，请重试'), 'error'))
      .finally(() => alive() && setBusyUnfollow(null));
  };

  const head = headerButton(status);
  const onHead = () => {
    if (head.kind === 'retry') return reloadStatus();
    if (head.kind === 'enter' && head.sectId) return onOpenSect(head.sectId);
    if (head.kind === 'pending') return toast(head.message ?? '', 'info');
    if (head.enabled) return setCreating(true);
    toast(head.message ?? '暂不可创建宗门', 'error');
  };

  const shownGames = gamesOpen || games.length < 8 ? games : games.slice(0, 7);
  const emptyText = MARKET_TABS.find((t) => t.key === tab)!.empty;

  return (
    <div className="sect-market" data-testid="sect-market">
      <header className="sect-market-head">
        <h2>宗门</h2>
        <div className="sect-market-actions">
          <button type="button" className="ui-btn ui-btn-ghost" onClick={onRanking}>
            <i className="fas fa-ranking-star" aria-hidden="true" /> 排行榜
          </button>
          {head.kind === 'retry' ? (
            <span className="sect-error" role="alert">
              {head.message}
            </span>
          ) : null}
          <button
            type="button"
            className={`ui-btn ui-btn-primary sect-head-btn${head.enabled ? '' : ' blocked'}`}
            aria-disabled={!head.enabled}
            title={head.title}
            data-testid="sect-head-button"
            data-kind={head.kind}
            onClick={onHead}
          >
            {head.label}
            {head.badge ? <span className="sect-head-badge">{head.badge}</span> : null}
          </button>
        </div>
      </header>

      <div className="sect-tabs" role="tablist" aria-label="宗门列表">
        {MARKET_TABS.map((t) => (
          <button
            key={t.key}
            type="button"
            role="tab"
            aria-selected={tab === t.key}
            className={`sect-tab${tab === t.key ? ' on' : ''}`}
            onClick={() => setTab(t.key)}
          >
            {t.label}
          </button>
        ))}
      </div>

      {tab === 'all' ? (
        <div className="sect-filters" data-testid="sect-filters">
          <div className="sect-filter-row">
            <div className="sect-chips" role="group" aria-label="宗门分类">
              {(tax?.categories ?? []).map((c, i) => {
                const style = CATEGORY_STYLES[i % 3]!;
                return (
                  <button
                    key={c.key}
                    type="button"
                    className={`sect-chip sect-cat sect-cat-${i % 3}${category === c.key ? ' on' : ''}`}
                    aria-pressed={category === c.key}
                    title={style.name}
                    onClick={() => setCategory(category === c.key ? '' : c.key)}
                  >
                    <i className={`fas ${style.icon}`} aria-hidden="true" /> {c.name}
                  </button>
                );
              })}
            </div>
            {taxError ? <Retry text={taxError} onRetry={loadDicts} can /> : null}
          </div>
          <div className="sect-filter-row">
            <div className="sect-chips" role="group" aria-label="游戏">
              <button
                type="button"
                className={`sect-chip${game === '' ? ' on' : ''}`}
                aria-pressed={game === ''}
                onClick={() => setGame('')}
              >
                全部
              </button>
              {shownGames.map((g) => (
                <button
                  key={g}
                  type="button"
                  className={`sect-chip${game === g ? ' on' : ''}`}
                  aria-pressed={game === g}
                  onClick={() => setGame(g)}
                >
                  <GameIcon name={g} />
                  {g}
                </button>
              ))}
              {games.length >= 8 ? (
                <button type="button" className="sect-chip sect-more" onClick={() => setGamesOpen((o) => !o)}>
                  {gamesOpen ? '收起' : '展开'}
                </button>
              ) : null}
            </div>
            {gamesError ? <Retry text={gamesError} onRetry={loadDicts} can /> : null}
          </div>
          <div className="sect-chips" role="group" aria-label="宗门标签">
            {(tax?.tags ?? []).map((t) => (
              <button
                key={t.key}
                type="button"
                className={`sect-chip${tag === t.key ? ' on' : ''}`}
                aria-pressed={tag === t.key}
                onClick={() => setTag(tag === t.key ? '' : t.key)}
              >
                {t.name}
              </button>
            ))}
          </div>
          <div className="sect-toolbar">
            <input
              type="search"
              aria-label="搜索宗门"
              placeholder="搜索宗门名称"
              value={keywordInput}
              onChange={(e) => setKeywordInput(e.target.value)}
              onKeyDown={(e) => {
                if (isEnterSubmit(e)) setKeyword(keywordInput.trim());
              }}
            />
            <button type="button" className="ui-btn ui-btn-ghost" onClick={() => setKeyword(keywordInput.trim())}>
              搜索
            </button>
            <select aria-label="品级" value={level} onChange={(e) => setLevel(Number(e.target.value))}>
              <option value={0}>全部</option>
              {GRADE_OPTIONS.map((g) => (
                <option key={g.value} value={g.value}>
                  {g.label}
                </option>
              ))}
            </select>
            <div className="sect-sorts" role="group" aria-label="排序">
              {SORTS.map((s) => (
                <button
                  key={s.key}
                  type="button"
                  className={`sect-chip${sort === s.key ? ' on' : ''}`}
                  aria-pressed={sort === s.key}
                  onClick={() => setSort(s.key)}
                >
                  {s.label}
                </button>
              ))}
            </div>
          </div>
        </div>
      ) : null}

      {tab === 'all' && recommended.length > 0 ? (
        <section className="sect-recommended" aria-label="推荐宗门">
          <h3>
            推荐宗门 <small>四品及以上</small>
          </h3>
          <div className="sect-rec-row">
            {recommended.map((c) => (
              <button key={c.id} type="button" className="sect-rec" onClick={() => onOpenSect(c.id)}>
                <SectPicture
                  url={c.cover_url}
                  alt=""
                  className="sect-rec-cover"
                  fallback={
                    <span className="sect-cover-empty">
                      <i className="fas fa-dragon" aria-hidden="true" />
                    </span>
                  }
                />
                <span>{c.name}</span>
              </button>
            ))}
          </div>
        </section>
      ) : null}

      {error && items.length === 0 ? (
        <Retry text={error} onRetry={() => load(1)} />
      ) : loading && items.length === 0 ? (
        <div className="sect-note">加载中…</div>
      ) : items.length === 0 ? (
        <div className="sect-empty" data-testid="sect-empty">
          {emptyText}
        </div>
      ) : (
        <div className="sect-grid" data-testid="sect-grid">
          {items.map((c) => (
            <article key={c.id} className="sect-card card" data-sect-id={c.id} onClick={() => onOpenSect(c.id)}>
              <SectPicture
                url={c.cover_url}
                alt={`${c.name ?? ''} 封面`}
                className="sect-card-cover"
                fallback={
                  <div className="sect-card-cover sect-cover-empty">
                    <i className="fas fa-dragon" aria-hidden="true" />
                  </div>
                }
              />
              {categoryLabel(c, tax) ? <span className="sect-card-cat">{categoryLabel(c, tax)}</span> : null}
              <div className="sect-card-name">{c.name}</div>
              <div className="sect-card-meta">
                <span>ID:{c.id}</span>
                <span>人数:{c.member_count ?? 0}</span>
              </div>
              <div className="sect-card-slogan">{c.slogan || '暂无口号'}</div>
              <div className="sect-card-actions" onClick={(e) => e.stopPropagation()}>
                {tab === 'following' ? (
                  <>
                    <button
                      type="button"
                      className="ui-btn ui-btn-ghost"
                      disabled={busyUnfollow === c.id}
                      onClick={() => unfollow(c)}
                    >
                      取消关注
                    </button>
                    <button type="button" className="ui-btn ui-btn-primary" onClick={() => onOpenSect(c.id)}>
                      进入宗门
                    </button>
                  </>
                ) : (
                  <>
                    <button type="button" className="ui-btn ui-btn-ghost" onClick={() => onOpenSect(c.id)}>
                      去看看
                    </button>
                    <button type="button" className="ui-btn ui-btn-primary" onClick={() => onOpenSect(c.id)}>
                      去下单
                    </button>
                  </>
                )}
              </div>
            </article>
          ))}
        </div>
      )}
      {error && items.length > 0 ? <Retry text={error} onRetry={() => load(page + 1)} /> : null}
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

      {creating ? (
        <CreateDialog
          toast={toast}
          onClose={() => setCreating(false)}
          onCreated={(id) => {
            setCreating(false);
            onOpenSect(id);
          }}
        />
      ) : null}
    </div>
  );
}

/** A load failure in place with "重试" (joined by "，可" where the text runs on). */
export function Retry({ text, onRetry, can = false }: { text: string; onRetry: () => void; can?: boolean }) {
  return (
    <div className="sect-retry" role="alert">
      <span>{text}</span>
      {can ? <span>，可</span> : null}
      <button type="button" className="ui-btn ui-btn-ghost" onClick={onRetry}>
        重试
      </button>
    </div>
  );
}
