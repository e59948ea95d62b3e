// The reusable partner grid: filters and sorts, latest-only loads (the first at once, later ones
// 300 ms debounced), tier groups and the pager.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { gameName } from '../../config/games';
import { useLoad } from '../../shared/load';
import type { ToastType } from '../../shared/store';
import { PartnerCard } from './PartnerCard';
import { ALL_GAMES } from './widgets';
import type { Page, PartnerProfile, ProfileQuery } from './types';
import './market.css';

export const PAGE_SIZE = 20;
export const LOAD_DELAY_MS = 300;
export const ALL_LEVELS = '全部';

export const TIER_LABELS: Readonly<Record<number, string>> = Object.freeze({
  1: '精品推荐',
  2: '优质陪玩',
  3: '普通在线',
  4: '忙碌',
  5: '离线',
});
export const tierLabel = (t: number) => TIER_LABELS[t] ?? '其他';

export interface Filters {
  search: string;
  game: string;
  level: string;
  gender: '全部' | '男' | '女';
  priceSort: '' | 'asc' | 'desc';
  ordersSort: boolean;
  onlineOnly: boolean;
}

/** A game code ("lol") or display name as the game filter; nothing is "全部". */
export const gameFilterOf = (g: string | null | undefined) => (g ? gameName(g) : ALL_GAMES);

export function buildQuery(f: Filters, page: number, opts: { levels: boolean; sectOnly: boolean }): ProfileQuery {
  const q: ProfileQuery = { page, page_size: PAGE_SIZE };
  if (f.game !== ALL_GAMES) q.game = f.game;
  if (opts.levels && f.level !== ALL_LEVELS) q.level = f.level;
  if (f.gender !== '全部') q.gender = f.gender;
  if (f.search.trim() !== '') q.keyword = f.search.trim();
  if (opts.sectOnly) q.has_sect = 1;
  if (f.onlineOnly) q.online = 1;
  if (f.priceSort) q.sort_by = f.priceSort === 'asc' ? 'price_asc' : 'price_desc';
  else if (f.ordersSort) q.sort_by = 'orders';
  return q;
}

/** Groups by tier only when every item has a numeric tier; else one group without a header. */
export function groupByTier(items: PartnerProfile[]): Array<{ tier: number | null; items: PartnerProfile[] }> {
  if (items.length === 0 || !items.every((p) => typeof p.rank_tier === 'number' && Number.isFinite(p.rank_tier)))
    return [{ tier: null, items }];
  const tiers = [...new Set(items.map((p) => p.rank_tier as number))].sort((a, b) => a - b);
  return tiers.map((tier) => ({ tier, items: items.filter((p) => p.rank_tier === tier) }));
}

export const pageCount = (total: number) => Math.max(1, Math.ceil((Number(total) || 0) / PAGE_SIZE));

export interface FilterControls {
  filters: Filters;
  levelOptions: readonly string[] | null;
  set(patch: Partial<Filters>): void;
}

export interface MarketGridProps {
  load: (q: ProfileQuery) => Promise<Page<PartnerProfile>>;
  toast: (message: string, type?: ToastType) => void;
  onSelect: (p: PartnerProfile) => void;
  onOrder: (p: PartnerProfile, game: string | null) => void;
  onChat?: (p: PartnerProfile) => void;
  emptyText: string;
  levelOptions?: readonly string[] | null;
  initialGame?: string | null;
  searchSeed?: string;
  refreshToken?: number;
  pageResetToken?: number;
  sectOnly?: boolean;
  renderCard?: (p: PartnerProfile, gameFilter: string) => ReactNode;
  renderHeader?: (c: FilterControls) => ReactNode;
  columns?: number;
  gap?: number;
  bodyPadding?: string;
}

export function MarketGrid(props: MarketGridProps) {
  const {
    load,
    toast,
    onSelect,
    onOrder,
    onChat,
    emptyText,
    levelOptions = null,
    sectOnly = false,
    columns = 5,
    gap = 13,
    bodyPadding = '14px 18px 18px',
  } = props;
  const [filters, setFilters] = useState<Filters>(() => ({
    search: props.searchSeed ?? '',
    game: gameFilterOf(props.initialGame),
    level: ALL_LEVELS,
    gender: '全部',
    priceSort: '',
    ordersSort: false,
    onlineOnly: false,
  }));
  const [page, setPage] = useState(1);
  const latest = useRef({ load, toast });
  latest.current = { load, toast };

  const set = (patch: Partial<Filters>) => {
    setFilters((f) => {
      const next = { ...f, ...patch };
      if (patch.priceSort) next.ordersSort = false;
      if (patch.ordersSort) next.priceSort = '';
      return next;
    });
    setPage(1);
  };

  // Seeds from outside: a new initial game or search seed sets its filter and returns to page 1.
  const firstSeed = useRef(true);
  useEffect(() => {
    if (firstSeed.current) return;
    set({ game: gameFilterOf(props.initialGame) });
  }, [props.initialGame]);
  useEffect(() => {
    if (firstSeed.current) return;
    if (props.searchSeed !== undefined) set({ search: props.searchSeed });
  }, [props.searchSeed]);
  useEffect(() => {
    if ((props.pageResetToken ?? 0) > 0) setPage(1);
  }, [props.pageResetToken]);
  useEffect(() => {
    firstSeed.current = false;
  }, []);

  const query = buildQuery(filters, page, { levels: !!levelOptions && levelOptions.length > 0, sectOnly });
  const queryText = JSON.stringify(query);

  // The first list loads at once; later filter changes wait for the debounce.
  const list = useLoad(
    () =>
      latest.current.load(JSON.parse(queryText) as ProfileQuery).then((r) => ({
        items: Array.isArray(r?.items) ? r.items : [],
        total: Number(r?.total) || 0,
      })),
    [queryText],
    { items: [], total: 0 } as Page<PartnerProfile>,
    { wait: LOAD_DELAY_MS },
  );
  const { data, loading, reload } = list;
  useEffect(() => {
    const e = list.error;
    if (list.failed) latest.current.toast(e instanceof Error && e.message ? e.message : '加载失败', 'error');
  }, [list.failed, list.error]);

  const refreshSeen = useRef(props.refreshToken ?? 0);
  useEffect(() => {
    const token = props.refreshToken ?? 0;
    if (token > 0 && token !== refreshSeen.current) void reload();
    refreshSeen.current = token;
  }, [props.refreshToken, reload]);

  const pages = pageCount(data.total);
  const groups = groupByTier(data.items);
  const renderCard =
    props.renderCard ??
    ((p: PartnerProfile, g: string) => (
      <PartnerCard
        key={p.id}
        profile={p}
        gameFilter={g}
        onSelect={onSelect}
        onOrder={onOrder}
        {...(onChat ? { onChat } : {})}
      />
    ));

  return (
    <div className="mk-grid-wrap">
      {props.renderHeader?.({ filters, levelOptions, set })}
      <div className="mk-grid-body" style={{ padding: bodyPadding }} aria-busy={loading}>
        {loading && data.items.length === 0 ? (
          <div className="mk-loading">
            <i className="fas fa-spinner fa-spin" aria-hidden="true" /> 加载中...
          </div>
        ) : data.items.length === 0 ? (
          <div className="mk-empty">{emptyText}</div>
        ) : (
          groups.map((g) => (
            <section key={g.tier ?? 'all'} className="mk-group" data-tier={g.tier ?? undefined}>
              {g.tier !== null ? (
                <h3 className="mk-group-head">
                  {tierLabel(g.tier)} {g.items.length} 人
                </h3>
              ) : null}
              <div className="mk-grid" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, gap }}>
                {g.items.map((p) => renderCard(p, filters.game))}
              </div>
            </section>
          ))
        )}
        {pages > 1 ? (
          <nav className="mk-pager" aria-label="分页">
            <button
              type="button"
              className="ui-btn ui-btn-ghost"
              disabled={page <= 1}
              onClick={() => setPage((n) => Math.max(1, n - 1))}
            >
              上一页
            </button>
            <span data-testid="market-position">
              第{page}/{pages}页
            </span>
            <button
              type="button"
              className="ui-btn ui-btn-ghost"
              disabled={page >= pages}
              onClick={() => setPage((n) => Math.min(pages, n + 1))}
            >
              下一页
            </button>
          </nav>
        ) : null}
      </div>
    </div>
  );
}
