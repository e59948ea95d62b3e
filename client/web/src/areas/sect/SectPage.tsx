// The page of one sect: the header with the viewer's membership actions, the tabs (home with
// banners and members, announcements, member ranking, channels) and the leader's dialogs.

import { useCallback, useEffect, useState } from 'react';
import { emit } from '../../shared/events';
import { formatRelativeTime } from '../../shared/format';
import { useApp } from '../../shared/store';
import { ConfirmDialog } from '../../shared/ui';
import { marketApi, SectMemberCard } from '../market';
import { Announcements } from './Announcements';
import { applyToSect, commissions, leaveSect, sectDetail, type DetailQuery } from './api';
import { loadDictionary } from '../hall';
import { CommissionDialog } from './CommissionDialog';
import { useAlive, useLatest, type Toast } from './hooks';
import { ManageDialog } from './ManageDialog';
import { MemberRanking } from './MemberRanking';
import {
  errorMessage,
  gradeLabel,
  membershipLabel,
  parseSectTime,
  scheduleTime,
  type SectDetail,
  type SectMemberRecord,
} from './model';
import { Retry } from './MarketView';
import { SectBadgeImage, SectPicture } from './widgets';

export interface ChatTarget {
  user_id: number;
  nickname?: string | null;
  avatar_url?: string | null;
}

export interface SectPageProps {
  sectId: number;
  onBack: () => void;
  toast: Toast;
  onOpenChat?: (peer: ChatTarget) => void;
}

type Tab = 'home' | 'announcements' | 'ranking' | 'channels';
const TABS: ReadonlyArray<{ key: Tab; label: string }> = [
  { key: 'home', label: '主页' },
  { key: 'announcements', label: '公告' },
  { key: 'ranking', label: '排行榜' },
  { key: 'channels', label: '频道大厅' },
];
const PAGE_SIZE = 20;
const MAX_TIMER_MS = 2_147_483_647;

/** Milliseconds until the leave lock opens (0 when it is open or unknown). */
export function leaveLockMs(canLeaveAt: unknown, now: number = Date.now()): number {
  const t = parseSectTime(canLeaveAt);
  return t ? Math.max(0, t.getTime() - now) : 0;
}

export function SectPage({ sectId, onBack, toast, onOpenChat }: SectPageProps) {
  const alive = useAlive();
  const detailSeq = useLatest();
  const gamesSeq = useLatest();
  const user = useApp((s) => s.auth.user);
  const [detail, setDetail] = useState<SectDetail | null>(null);
  const [missing, setMissing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [members, setMembers] = useState<SectMemberRecord[]>([]);
  const [total, setTotal] = useState(0);
  const [page, setPage] = useState(1);
  const [game, setGame] = useState('');
  const [role, setRole] = useState<'all' | 'leader' | 'member'>('all');
  const [onlineOnly, setOnlineOnly] = useState(false);
  const [tab, setTab] = useState<Tab>('home');
  const [banner, setBanner] = useState(0);
  const [games, setGames] = useState<string[]>([]);
  const [gamesError, setGamesError] = useState<string | null>(null);
  const [summary, setSummary] = useState<{ month: number; total: number }>({ month: 0, total: 0 });
  const [dialog, setDialog] = useState<'manage' | 'commission' | 'leave' | null>(null);
  const [busy, setBusy] = useState(false);

  const load = useCallback(
    (p: number) => {
      const latest = detailSeq();
      setLoading(true);
      const q: DetailQuery = { page: p, page_size: PAGE_SIZE, game, role, online_only: onlineOnly };
      sectDetail(sectId, q)
        .then((d) => {
          if (!latest()) return;
          setLoading(false);
          if (!d || !d.id) {
            setMissing(true);
            return;
          }
          setMissing(false);
          setError(null);
          setDetail(d);
          const rows = Array.isArray(d.members?.items) ? d.members.items : [];
          setMembers((prev) => (p === 1 ? rows : [...prev, ...rows]));
          setTotal(Number(d.members?.total) || 0);
          setPage(p);
        })
        .catch((e: unknown) => {
          if (!latest()) return;
          setLoading(false);
          const status = (e as { status?: number }).status;
          if (status === 404) return setMissing(true);
          const text = errorMessage(e, '加载宗门详情失败');
          toast(text, 'error');
          if (p === 1) setError(text);
        });
    },
    [detailSeq, sectId, game, role, onlineOnly, toast],
  );
  useEffect(() => load(1), [load]);

  const loadGames = useCallback(() => {
    const latest = gamesSeq();
    setGamesError(null);
    loadDictionary()
      .then((d) => latest() && setGames(d.games ?? []))
      .catch((e: unknown) => latest() && setGamesError(errorMessage(e, '游戏类型加载失败')));
  }, [gamesSeq]);
  useEffect(loadGames, [loadGames]);

  const isLeader = !!detail?.my_state?.is_leader;
  const loadSummary = useCallback(() => {
    commissions(sectId, 1, 1)
      .then(
        (r) =>
          alive() &&
          setSummary({
            month: Number(r?.summary?.month_commission) || 0,
            total: Number(r?.summary?.total_commission) || 0,
          }),
      )
      .catch(() => {});
  }, [alive, sectId]);
  useEffect(() => {
    if (isLeader) loadSummary();
  }, [isLeader, loadSummary]);

  // The leave button opens itself when the lock passes while the page stays open.
  const canLeaveAt = detail?.my_state?.can_leave_at;
  const [tick, setTick] = useState(0);
  useEffect(() => {
    const ms = leaveLockMs(canLeaveAt);
    if (ms <= 0) return;
    const timer = setTimeout(() => setTick((n) => n + 1), Math.min(ms + 50, MAX_TIMER_MS));
    return () => clearTimeout(timer);
  }, [canLeaveAt, tick]);
  const lockMs = leaveLockMs(canLeaveAt);

  const reload = () => load(1);

  const apply = () => {
    if (busy) return;
    setBusy(true);
    applyToSect(sectId)
      .then(() => {
        if (!alive()) return;
        toast('申请已提交，等待宗主审核', 'success');
        reload();
      })
      .catch((e: unknown) => alive() && toast(errorMessage(e, '申请加入失败'), 'error'))
      .finally(() => alive() && setBusy(false));
  };
  const leave = () => {
    if (busy) return;
    setBusy(true);
    leaveSect(sectId)
      .then(() => {
        if (!alive()) return;
        setDialog(null);
        toast('已退出宗门，7 天后可再次申请', 'success');
        reload();
      })
      .catch((e: unknown) => alive() && toast(errorMessage(e, '退出宗门失败'), 'error'))
      .finally(() => alive() && setBusy(false));
  };

  const withProfile = (
    m: SectMemberRecord,
    failure: string,
    then: (p: Awaited<ReturnType<typeof marketApi.getProfile>>) => void,
  ) => {
    marketApi
      .getProfile(m.partner_id)
      .then((p) => alive() && then(p))
      .catch(() => alive() && toast(failure, 'error'));
  };
  const openPartner = (m: SectMemberRecord) =>
    withProfile(m, '打开陪玩主页失败', (profile) => emit('sect-open-partner', profile));
  const chat = (m: SectMemberRecord) => {
    if (!user) return toast('请先登录', 'error');
    withProfile(m, '打开会话失败', (p) => {
      if (!p?.user_id) return toast('打开会话失败', 'error');
      onOpenChat?.({
        user_id: p.user_id,
        nickname: p.nickname ?? m.nickname ?? '',
        avatar_url: p.avatar_url ?? m.avatar_url ?? null,
      });
    });
  };

  if (!detail) {
    return (
      <div className="sect-detail" data-testid="sect-detail">
        {missing ? (
          <div className="sect-empty">
            宗门不存在或已注销
            <button type="button" className="ui-btn ui-btn-ghost" onClick={onBack}>
              返回列表
            </button>
          </div>
        ) : error ? (
          <div className="sect-empty">
            <Retry text={error} onRetry={reload} />
            <button type="button" className="ui-btn ui-btn-ghost" onClick={onBack}>
              返回列表
            </button>
          </div>
        ) : (
          <div className="sect-note">宗门详情加载中…</div>
        )}
      </div>
    );
  }

  const st = detail.my_state ?? {};
  const banners = (detail.banner_urls ?? []).filter((b) => typeof b === 'string' && b !== '');
  const shownBanner = banners.length ? banner % banners.length : 0;
  const filtered = game !== '' || role !== 'all' || onlineOnly;
  const locked = lockMs > 0;
  const status = st.membership_status ?? '';

  return (
    <div className="sect-detail" data-testid="sect-detail" data-sect-id={detail.id}>
      <header className="sect-detail-head">
        <button type="button" className="ui-btn ui-btn-ghost" onClick={onBack}>
          返回宗门列表
        </button>
        <div className="sect-detail-id">
          <SectBadgeImage url={detail.badge_url} level={detail.level} size={52} alt={`${detail.name ?? ''} 徽章`} />
          <div>
            <h2 className="sect-detail-name">
              {detail.name} <span className="sect-grade">{gradeLabel(detail.level)}</span>
              {detail.status !== 'active' ? <span className="sect-dissolved">已注销</span> : null}
            </h2>
            <div className="sect-detail-meta">
              {status ? <span>我的状态：{membershipLabel(status)}</span> : null}
              <span>在线人数：{detail.online_count ?? 0}</span>
            </div>
            {detail.slogan ? <div className="sect-detail-slogan">{detail.slogan}</div> : null}
            <div className="sect-detail-line">
              宗主 {detail.leader_nickname || `#${detail.leader_id ?? ''}`}（{detail.leader_level || '—'}）　·　成员{' '}
              {detail.member_count ?? 0}/{detail.capacity ?? 0}　·　创建于 {formatRelativeTime(detail.created_at)}
            </div>
            {st.is_leader ? (
              <div className="sect-detail-line" data-testid="sect-commission-line">
                本月分成 {summary.month} 金币　·　累计分成 {summary.total} 金币
              </div>
            ) : null}
          </div>
        </div>
        <div className="sect-detail-actions" data-testid="sect-actions">
          {st.is_leader ? (
            <>
              <button type="button" className="ui-btn ui-btn-ghost" onClick={() => setDialog('commission')}>
                分成明细
              </button>
              <button type="button" className="ui-btn ui-btn-primary" onClick={() => setDialog('manage')}>
                宗门管理
              </button>
            </>
          ) : status === 'approved' ? (
            <>
              {locked ? (
                <span className="sect-note" data-testid="sect-leave-note">
                  加入满 7 天后可退出（{scheduleTime(st.can_leave_at)} 解锁）
                </span>
              ) : null}
              <button
                type="button"
                className="ui-btn ui-btn-danger"
                disabled={locked || busy}
                title={locked ? '加入满 7 天后可退出' : undefined}
                onClick={() => setDialog('leave')}
              >
                退出宗门
              </button>
            </>
          ) : status === 'pending' ? (
            <span className="sect-note">已提交申请，等待宗主审核</span>
          ) : (
            <>
              {st.can_apply === false && st.blocked_reason ? (
                <span className="sect-note warn">{st.blocked_reason}</span>
              ) : null}
              <button
                type="button"
                className="ui-btn ui-btn-primary"
                disabled={busy || st.can_apply === false}
                onClick={apply}
              >
                {busy ? '提交中…' : '申请加入'}
              </button>
            </>
          )}
        </div>
      </header>

      <div className="sect-tabs" role="tablist" aria-label="宗门页面">
        {TABS.map((t) => (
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

      {tab === 'home' ? (
        <section className="sect-home">
          {banners.length ? (
            <div className="sect-carousel" data-testid="sect-carousel">
              <SectPicture url={banners[shownBanner]} alt={`宗门横幅 ${shownBanner + 1}`} className="sect-banner" />
              <button
                type="button"
                className="sect-carousel-prev"
                aria-label="上一张"
                onClick={() => setBanner((shownBanner - 1 + banners.length) % banners.length)}
              >
                ‹
              </button>
              <button
                type="button"
                className="sect-carousel-next"
                aria-label="下一张"
                onClick={() => setBanner((shownBanner + 1) % banners.length)}
              >
                ›
              </button>
              <div className="sect-dots">
                {banners.map((_, i) => (
                  <button
                    key={i}
                    type="button"
                    className={`sect-dot${i === shownBanner ? ' on' : ''}`}
                    aria-pressed={i === shownBanner}
                    aria-label={`第 ${i + 1} 张`}
                    onClick={() => setBanner(i)}
                  />
                ))}
              </div>
            </div>
          ) : (
            <div className="sect-note">暂无宗门横幅</div>
          )}
          <div className="sect-member-filters">
            <label>
              游戏类型
              <select value={game} onChange={(e) => setGame(e.target.value)}>
                <option value="">全部类型</option>
                {games.map((g) => (
                  <option key={g} value={g}>
                    {g}
                  </option>
                ))}
              </select>
            </label>
            {gamesError ? <Retry text={gamesError} onRetry={loadGames} can /> : null}
            <label>
              筛选条件
              <select value={role} onChange={(e) => setRole(e.target.value as typeof role)}>
                <option value="all">全部弟子</option>
                <option value="leader">仅宗主</option>
                <option value="member">仅成员</option>
              </select>
            </label>
            <label>
              <input type="checkbox" checked={onlineOnly} onChange={(e) => setOnlineOnly(e.target.checked)} /> 只看在线
            </label>
          </div>
          <h3>宗门宣言</h3>
          <p className="sect-declaration">{detail.description}</p>
          <h3>宗门成员（{total}）</h3>
          {members.length === 0 ? (
            loading ? (
              <div className="sect-note">加载中…</div>
            ) : (
              <div className="sect-empty" data-testid="sect-members-empty">
                {filtered ? '暂无符合条件的弟子' : '暂无成员'}
              </div>
            )
          ) : (
            <div className="sect-members" data-testid="sect-members">
              {members.map((m) => (
                <SectMemberCard key={m.partner_id} member={m} onOpenPartner={openPartner} onChat={chat} />
              ))}
            </div>
          )}
          {members.length > 0 && members.length < total ? (
            <button
              type="button"
              className="ui-btn ui-btn-ghost sect-more-btn"
              disabled={loading}
              onClick={() => load(page + 1)}
            >
              加载更多（{members.length}/{total}）
            </button>
          ) : null}
        </section>
      ) : tab === 'announcements' ? (
        <Announcements sectId={sectId} leader={isLeader} toast={toast} />
      ) : tab === 'ranking' ? (
        <MemberRanking sectId={sectId} toast={toast} />
      ) : (
        <section className="sect-channels">
          <p>宗门频道与其它语音房间同在「频道大厅」里进入。</p>
          <button type="button" className="ui-btn ui-btn-primary" onClick={() => emit('sect-open-channel')}>
            进入频道大厅
          </button>
        </section>
      )}

      <ConfirmDialog
        open={dialog === 'leave'}
        title="退出宗门"
        description="退出后 7 天内不可重新申请或创建宗门，确定退出？"
        confirmText="确定退出"
        tone="danger"
        busy={busy}
        onConfirm={leave}
        onCancel={() => setDialog(null)}
      />
      {dialog === 'manage' ? (
        <ManageDialog
          sect={detail}
          toast={toast}
          onClose={() => setDialog(null)}
          onChanged={reload}
          onDissolved={() => {
            setDialog(null);
            onBack();
          }}
        />
      ) : null}
      {dialog === 'commission' ? (
        <CommissionDialog sect={detail} toast={toast} onClose={() => setDialog(null)} />
      ) : null}
    </div>
  );
}
