// The "评审团" page: public and own cases in a grid with views, filter, search and paging, the
// side column (filing, today's figures, juror status), and the case detail while a detail hash
// is open. The address fragment drives both: "#/arbitration[?view=…]" and
// "#/arbitration/detail/{id}[?public=1]".

import { useCallback, useEffect, useRef, useState } from 'react';
import { useLatest } from '../../shared/load';
import { useApp } from '../../shared/store';
import { Avatar } from '../../shared/boot';
import { ConfirmDialog } from '../../shared/ui';
import {
  BADGE,
  caseBadge,
  caseDate,
  getArbitrationStats,
  getMyArbitrationCases,
  getMyJurorApplication,
  getPublicCases,
  hideMyArbitrationCase,
  setArbitrationFavorite,
  votePercent,
  type ArbStats,
  type CaseItem,
  type CasePage,
} from './api';
import { CaseDetailView } from './CaseDetail';
import { FilingDialog, JurorDialog, RulesDialog, type ShowToast } from './dialogs';
import {
  detailHash,
  detailOfHash,
  EMPTY_TEXT,
  FILTERS,
  isDetailHash,
  isPublicView,
  listHash,
  PAGE_SIZE,
  statusFilter,
  viewOfHash,
  VIEWS,
  type DetailRoute,
  type Filter,
  type View,
} from './rules';
import './arbitration.css';

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);
const JUROR_BUTTON: Record<string, string> = { approved: '已通过评审员审核', pending: '评审员申请审核中' };

export default function ArbitrationPage() {
  const storeToast = useApp((s) => s.actions.ui.showToast);
  const showToast: ShowToast = useCallback((message, type = 'info') => storeToast({ message, type }), [storeToast]);
  const [view, setView] = useState<View>(() => viewOfHash(window.location.hash));
  const [filter, setFilter] = useState<Filter>('all');
  const [page, setPage] = useState(1);
  const [keywordInput, setKeywordInput] = useState('');
  const [keyword, setKeyword] = useState('');
  const [data, setData] = useState<CasePage>({ items: [], total: 0, page: 1 });
  const [loading, setLoading] = useState(false);
  const [open, setOpen] = useState<DetailRoute | null>(() => detailOfHash(window.location.hash));
  const [stats, setStats] = useState<ArbStats | null>(null);
  const [juror, setJuror] = useState('none');
  const [hiding, setHiding] = useState<CaseItem | null>(null);
  const [dialog, setDialog] = useState<'filing' | 'juror' | 'rules' | null>(null);
  const cases = useLatest<CasePage>();
  const lastHash = useRef('');
  const keywordRef = useRef('');
  const shownView = useRef<View | null>(null);

  const load = useCallback(
    (v: View, p: number, f: Filter, k: string) => {
      lastHash.current = window.location.hash;
      // Another tab's cards leave at once rather than stay clickable until the new list answers.
      if (shownView.current !== v) setData({ items: [], total: 0, page: p });
      shownView.current = v;
      setLoading(true);
      const sort = f === 'hot' ? 'hot' : undefined;
      const status = statusFilter(f);
      return cases.run(
        () =>
          isPublicView(v)
            ? getPublicCases({ page: p, page_size: PAGE_SIZE, status, sort, ...(k ? { keyword: k } : {}) })
            : getMyArbitrationCases(p, PAGE_SIZE, {
                tab: v === 'favorite' ? 'favorite' : undefined,
                keyword: k || undefined,
                status: status.join(','),
                sort,
              }),
        (result) => {
          setData(result);
          setLoading(false);
        },
        (e) => {
          setData({ items: [], total: 0, page: p });
          showToast(messageOf(e, '加载失败'), 'error');
          setLoading(false);
        },
      );
    },
    [showToast, cases],
  );

  // Statistics and the juror status, once per mount.
  useEffect(() => {
    getArbitrationStats().then(setStats, () => setStats(null));
    getMyJurorApplication().then(
      (r) => setJuror(r?.status ?? 'none'),
      () => setJuror('none'),
    );
  }, []);

  useEffect(() => {
    void load(view, page, filter, keyword);
  }, [load, view, page, filter, keyword]);

  // The keyword applies 300 ms after the last keystroke.
  useEffect(() => {
    const t = setTimeout(() => {
      const k = keywordInput.trim();
      if (k === keywordRef.current) return;
      keywordRef.current = k;
      setKeyword(k);
      setPage(1);
    }, 300);
    return () => clearTimeout(t);
  }, [keywordInput]);

  useEffect(() => {
    const onHash = () => {
      const hash = window.location.hash;
      if (!hash.startsWith('#/arbitration')) return;
      if (isDetailHash(hash)) {
        const d = detailOfHash(hash);
        setOpen(d);
        return;
      }
      setOpen(null);
      if (hash === lastHash.current) return;
      const v = viewOfHash(hash);
      setView(v);
      setPage(1);
      void load(v, 1, filter, keyword);
    };
    window.addEventListener('hashchange', onHash);
    return () => window.removeEventListener('hashchange', onHash);
  }, [load, filter, keyword]);

  const openCase = (caseId: number, isPublic: boolean) => {
    window.location.hash = detailHash(caseId, isPublic);
  };
  const back = () => {
    window.location.hash = listHash(view);
  };
  const chooseView = (v: View) => {
    setView(v);
    setPage(1);
    lastHash.current = listHash(v);
    window.location.hash = listHash(v);
  };

  const toggleFavorite = async (item: CaseItem) => {
    if (isPublicView(view)) {
      showToast('公开案件不支持收藏', 'info');
      return;
    }
    const on = !item.favorited;
    const before = data;
    setData((d) => ({
      ...d,
      items:
        view === 'favorite' && !on
          ? d.items.filter((x) => x.caseId !== item.caseId)
          : d.items.map((x) => (x.caseId === item.caseId ? { ...x, favorited: on } : x)),
    }));
    try {
      await setArbitrationFavorite(item.caseId, on);
    } catch (e) {
      setData((d) =>
        view === 'favorite' && !on
          ? before
          : { ...d, items: d.items.map((x) => (x.caseId === item.caseId ? { ...x, favorited: !on } : x)) },
      );
      showToast(messageOf(e, '收藏操作失败'), 'error');
    }
  };

  const confirmHide = async () => {
    const item = hiding;
    setHiding(null);
    if (!item) return;
    const before = data;
    setData((d) => ({ ...d, items: d.items.filter((x) => x.caseId !== item.caseId), total: Math.max(0, d.total - 1) }));
    try {
      await hideMyArbitrationCase(item.caseId);
      showToast('案件已隐藏', 'success');
    } catch (e) {
      setData(before);
      showToast(messageOf(e, '隐藏失败'), 'error');
    }
  };

  const share = async (item: CaseItem) => {
    const link = `${window.location.origin}${window.location.pathname}${detailHash(item.caseId, isPublicView(view))}`;
    try {
      await navigator.clipboard.writeText(link);
      showToast('案件链接已复制', 'success');
    } catch {
      showToast(link, 'info');
    }
  };

  const pages = Math.max(1, Math.ceil(data.total / PAGE_SIZE));
  const pub = isPublicView(view);

  return (
    <div className="arb-page" data-testid="arbitration-page">
      <div className="arb-main">
        {open ? (
          <CaseDetailView
            key={`${open.caseId}-${open.isPublic}`}
            caseId={open.caseId}
            isPublic={open.isPublic}
            onBack={back}
            onClosed={back}
            showToast={showToast}
          />
        ) : (
          <>
            <div className="arb-top">
              <div className="arb-views" role="tablist">
                {VIEWS.map((v) => (
                  <button
                    type="button"
                    role="tab"
                    key={v.key}
                    aria-selected={view === v.key}
                    className={`arb-chip${view === v.key ? ' on' : ''}`}
                    onClick={() => chooseView(v.key)}
                  >
                    {v.label}
                  </button>
                ))}
              </div>
              <button type="button" className="arb-btn" onClick={() => setDialog('rules')}>
                规则
              </button>
              <label className="arb-sort">
                排序
                <select
                  value={filter}
                  onChange={(e) => {
                    setFilter(e.target.value as Filter);
                    setPage(1);
                  }}
                >
                  {FILTERS.map((f) => (
                    <option key={f.key} value={f.key}>
                      {f.label}
                    </option>
                  ))}
                </select>
              </label>
              <input
                className="arb-search"
                type="search"
                placeholder="搜索案件 / 用户"
                value={keywordInput}
                onChange={(e) => setKeywordInput(e.target.value)}
              />
            </div>
            {data.items.length === 0 ? (
              <div className="arb-empty" data-testid="arb-empty">
                {loading ? (
                  '加载中…'
                ) : (
                  <>
                    <strong>暂无案件</strong>
                    <p>{EMPTY_TEXT[view]}</p>
                  </>
                )}
              </div>
            ) : (
              <div className="arb-grid">
                {data.items.map((item) => (
                  <CaseCard
                    key={item.caseId}
                    item={item}
                    view={view}
                    onOpen={() => openCase(item.caseId, pub)}
                    onFavorite={() => void toggleFavorite(item)}
                    onShare={() => void share(item)}
                    onHide={() => setHiding(item)}
                  />
                ))}
              </div>
            )}
            {pages > 1 && (
              <div className="arb-pager">
                <button type="button" className="arb-btn" disabled={page <= 1} onClick={() => setPage(page - 1)}>
                  上一页
                </button>
                <span>
                  第 {page} / {pages} 页
                </span>
                <button type="button" className="arb-btn" disabled={page >= pages} onClick={() => setPage(page + 1)}>
                  下一页
                </button>
              </div>
            )}
          </>
        )}
      </div>
      {!open && (
        <aside className="arb-side">
          <section className="arb-panel arb-file">
            <h3>发起评审</h3>
            <p>净化环境，从你我做起</p>
            <img src="/arbitration/mascot.png" alt="" />
            <button type="button" className="arb-btn primary" onClick={() => setDialog('filing')}>
              发起评审
            </button>
          </section>
          <section className="arb-panel">
            <h3>
              今日案件数据
              <button
                type="button"
                className="arb-link"
                title="数据口径 · 平台全站，每日 0 点刷新"
                onClick={() => showToast('数据口径 · 平台全站，每日 0 点刷新', 'info')}
              >
                口径 ›
              </button>
            </h3>
            <div className="arb-stats">
              <div>
                <b data-testid="arb-stat-cases">{stats?.today_cases ?? '—'}</b>
                <span>今日案件数量</span>
              </div>
              <div>
                <b>{stats?.today_processed ?? '—'}</b>
                <span>今日已处理案件数量</span>
              </div>
            </div>
            <button type="button" className="arb-btn" onClick={() => setDialog('juror')}>
              {JUROR_BUTTON[juror] ?? '点击成为评审员'}
            </button>
          </section>
        </aside>
      )}
      <ConfirmDialog
        open={hiding !== null}
        title="隐藏案件"
        description="隐藏后这个案件会从你的「我的」列表移除；案件本身与双方证据不会被删除，仍需查证时可联系平台客服。"
        confirmText="确定隐藏"
        tone="danger"
        onConfirm={() => void confirmHide()}
        onCancel={() => setHiding(null)}
      />
      <RulesDialog open={dialog === 'rules'} onClose={() => setDialog(null)} />
      <JurorDialog
        open={dialog === 'juror'}
        status={juror}
        onClose={() => setDialog(null)}
        onApplied={(s) => {
          setJuror(s);
          setDialog(null);
        }}
        showToast={showToast}
      />
      <FilingDialog
        open={dialog === 'filing'}
        onClose={() => setDialog(null)}
        onCreated={(id) => {
          setDialog(null);
          openCase(id, false);
        }}
        showToast={showToast}
      />
    </div>
  );
}

interface CaseCardProps {
  item: CaseItem;
  view: View;
  onOpen(): void;
  onFavorite(): void;
  onShare(): void;
  onHide(): void;
}

function CaseCard({ item, view, onOpen, onFavorite, onShare, onHide }: CaseCardProps) {
  const [menu, setMenu] = useState(false);
  const badge = BADGE[caseBadge(item)];
  const pct = votePercent(item.applicantVotes, item.respondentVotes);
  const pub = isPublicView(view);
  const evidence = (n: number) => (n > 0 ? `图片 ×${n}` : '暂无证据');
  const stop = (fn: () => void) => (e: { stopPropagation(): void }) => {
    e.stopPropagation();
    fn();
  };
  return (
    <article className="arb-card" data-testid="arb-card" data-case={item.caseId} onClick={onOpen}>
      <header>
        <span className={`arb-badge ${badge.cls}`}>{badge.label}</span>
        <span className="arb-muted">发布时间：{caseDate(item.createdAt)}</span>
        {view === 'mine' && (
          <span className="arb-menu">
            <button type="button" aria-label="更多" onClick={stop(() => setMenu((m) => !m))}>
              ⋯
            </button>
            {menu && (
              <button type="button" className="arb-menu-item" onClick={stop(() => (setMenu(false), onHide()))}>
                隐藏案件
              </button>
            )}
          </span>
        )}
      </header>
      <div className="arb-sides">
        <div>
          <Avatar value={item.applicantAvatar} style={{ width: 32, height: 32 }} />
          <span>{item.applicantName || '原告'}</span>
          <small>原告</small>
        </div>
        <div>
          <Avatar value={item.respondentAvatar} style={{ width: 32, height: 32 }} />
          <span>{item.respondentName || '被告'}</span>
          <small>被告</small>
        </div>
      </div>
      <p className="arb-demand">原告诉求：{item.applicantDemand || '—'}</p>
      <p className="arb-demand">被告诉求：{item.respondentDemand || '—'}</p>
      <div className="arb-evi">
        <span>{evidence(item.applicantEvidence)}</span>
        <span>{evidence(item.respondentEvidence)}</span>
      </div>
      <div className="arb-bars">
        <div>
          支持原告 <b>{pct.applicant}%</b>
          <i style={{ width: `${pct.applicant}%` }} />
        </div>
        <div>
          支持被告 <b>{pct.respondent}%</b>
          <i style={{ width: `${pct.respondent}%` }} />
        </div>
      </div>
      <footer>
        {!pub && (
          <button
            type="button"
            className={`arb-btn${item.favorited ? ' on' : ''}`}
            aria-pressed={item.favorited}
            onClick={stop(onFavorite)}
          >
            {item.favorited ? '已收藏' : '收藏'}
          </button>
        )}
        <button type="button" className="arb-btn" onClick={stop(onShare)}>
          分享
        </button>
        {!pub && item.status !== 'archive' && (
          <button type="button" className="arb-btn" onClick={stop(onOpen)}>
            我的立场 ›
          </button>
        )}
      </footer>
    </article>
  );
}
