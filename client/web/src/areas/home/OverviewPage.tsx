// The home page: the banner, the recommended partners, the AI partner card, the quick links and
// the latest announcements.

import { useEffect, useState, type KeyboardEvent } from 'react';
import { GAMES } from '../../config/games';
import { defaultUserAvatar, onAvatarErrorUser } from '../../shared/boot';
import { openPrivateChat } from '../../shared/list';
import { useLatest } from '../../shared/load';
import { apiOrigin } from '../../shared/session';
import { useApp, useAppStore } from '../../shared/store';
import { useShell, type NoParams, type PageProps } from '../../platform';
import { useGameSession } from '../game';
import { marketApi, PlaceOrderDialog, presenceOf, type PartnerProfile } from '../market';
import { listAnnouncements, type Announcement } from '../messages';
import { ANNOUNCEMENT_COUNT, announcementDate, cardPicture, RECOMMEND_COUNT } from './rules';
import './home.css';

const activate = (fn: () => void) => (e: KeyboardEvent) => {
  if (e.key === 'Enter' || e.key === ' ') {
    e.preventDefault();
    fn();
  }
};

export default function OverviewPage(_: PageProps<NoParams>) {
  const shell = useShell();
  const session = useGameSession();
  const store = useAppStore();
  const user = useApp((s) => s.auth.user);
  const showToast = useApp((s) => s.actions.ui.showToast);
  const [partners, setPartners] = useState<PartnerProfile[] | null>(null);
  const [notices, setNotices] = useState<Announcement[]>([]);

  const partnerLoads = useLatest<PartnerProfile[]>();
  const noticeLoads = useLatest<Announcement[]>();
  useEffect(() => {
    void partnerLoads.run(
      () =>
        marketApi
          .listProfiles({ sort_by: 'recommend', page: 1, page_size: RECOMMEND_COUNT })
          .then((r) => (Array.isArray(r?.items) ? r.items : [])),
      setPartners,
      () => {
        setPartners((p) => p ?? []);
        showToast({ message: '推荐陪玩加载失败', type: 'error' });
      },
    );
    void noticeLoads.run(
      () =>
        listAnnouncements(1, ANNOUNCEMENT_COUNT).then((r) =>
          Array.isArray(r?.items) ? r.items.slice(0, ANNOUNCEMENT_COUNT) : [],
        ),
      setNotices,
    );
    return () => {
      partnerLoads.cancel();
      noticeLoads.cancel();
    };
  }, [showToast, partnerLoads, noticeLoads]);

  const openProfile = (p: PartnerProfile) => shell.navigate({ page: 'partner', params: { profile: p } });
  // "去下单" opens the place-order dialog over the home page.
  const [ordering, setOrdering] = useState<PartnerProfile | null>(null);
  const order = (p: PartnerProfile) => setOrdering(p);
  const chat = (p: PartnerProfile) => {
    if (!user) return showToast({ message: '请先登录', type: 'error' });
    if (p.user_id === undefined) return;
    openPrivateChat({ user_id: p.user_id, nickname: p.nickname ?? '', avatar_url: p.avatar_url ?? null }, store);
  };
  const origin = apiOrigin();
  const game = GAMES[session.selectedGame];

  return (
    <div className="hm-page" data-testid="home-page">
      <div className="hm-main">
        <div
          className="hm-banner"
          role="button"
          tabIndex={0}
          aria-label="快速下单"
          style={{ backgroundImage: 'url(/v2/banner.png)' }}
          onClick={shell.openQuickOrder}
          onKeyDown={activate(shell.openQuickOrder)}
        >
          <div className="hm-banner-title">
            游戏不止于<em>竞技</em>
          </div>
          <div className="hm-banner-sub">陪伴让快乐加倍</div>
          <div className="hm-banner-line">专业陪玩 · 语音互动 · 甜美声优 · 24小时在线</div>
          <button
            type="button"
            className="hm-banner-btn"
            onClick={(e) => {
              e.stopPropagation();
              shell.openQuickOrder();
            }}
            onKeyDown={(e) => e.stopPropagation()}
          >
            立即下单
          </button>
          <div className="hm-banner-slogan">
            <span>有你在</span>
            <span>游戏更有趣</span>
          </div>
        </div>

        <section className="hm-section" aria-label="推荐陪玩">
          <header className="hm-section-head">
            <h2>推荐陪玩</h2>
            <span className="hm-section-sub">高颜值 · 技术强 · 服务好</span>
            <button type="button" className="hm-more" onClick={() => shell.navigate('partner')}>
              查看更多 ›
            </button>
          </header>
          {partners === null ? (
            <div className="hm-empty">推荐陪玩加载中…</div>
          ) : partners.length === 0 ? (
            <div className="hm-empty">暂时没有可推荐的陪玩，去「陪玩」看看 ›</div>
          ) : (
            <div className="hm-cards">
              {partners.map((p) => (
                <HomeCard key={p.id} profile={p} origin={origin} onOpen={openProfile} onOrder={order} onChat={chat} />
              ))}
            </div>
          )}
        </section>
      </div>

      <aside className="hm-side">
        <div className="hm-ai" style={{ backgroundImage: 'url(/v2/ai-card-bg.png)' }} data-testid="home-ai">
          <span className="hm-ai-badge">在线</span>
          <img src="/v2/ai-robot.png" alt="AI智能陪伴" className="hm-ai-robot" />
          <h3>AI智能陪伴</h3>
          <p>24 小时在线，可聊天 · 可语音 · 随心定制</p>
          <button type="button" className="hm-btn" onClick={() => shell.navigate('companion')}>
            立即体验
          </button>
          <div className="hm-ai-game">
            <span>游戏陪伴</span>
            <strong>{game?.name ?? ''}</strong>
            <button
              type="button"
              className="hm-btn-ghost"
              aria-pressed={session.aiActive}
              onClick={() => void session.setAiActive(!session.aiActive)}
            >
              {session.aiActive ? '停止陪伴' : '开始陪伴'}
            </button>
          </div>
          <ul className="hm-ai-features">
            {['智能对话', '情感陪伴', '语音互动', '专属定制'].map((f) => (
              <li key={f}>{f}</li>
            ))}
          </ul>
        </div>

        <nav className="hm-panel" aria-label="快捷入口">
          <h3>快捷入口</h3>
          <div className="hm-links">
            <button type="button" onClick={shell.openQuickOrder}>
              快速下单
            </button>
            <button type="button" onClick={() => shell.navigate('companion')}>
              AI陪伴
            </button>
            <button type="button" onClick={() => shell.navigate('partner')}>
              陪玩
            </button>
            <button type="button" onClick={() => shell.navigate('center')}>
              陪玩中心
            </button>
            <button type="button" onClick={shell.openGrabHall}>
              订单·抢单
            </button>
            <button type="button" onClick={() => shell.navigate('profile')}>
              个人中心
            </button>
          </div>
        </nav>

        <section className="hm-panel" aria-label="公告">
          <header className="hm-section-head">
            <h3>公告</h3>
            <button type="button" className="hm-more" onClick={() => shell.navigate('messages')}>
              更多 ›
            </button>
          </header>
          {notices.length === 0 ? (
            <div className="hm-empty">暂无公告</div>
          ) : (
            <ul className="hm-notices">
              {notices.map((n) => (
                <li key={n.id}>
                  <button type="button" className="hm-notice" onClick={() => shell.navigate('messages')}>
                    <span className="hm-notice-title">{n.title ?? ''}</span>
                    <span className="hm-notice-date">{announcementDate(n.created_at)}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>
      </aside>
      {ordering ? (
        <PlaceOrderDialog profile={ordering} onClose={() => setOrdering(null)} onCreated={() => setOrdering(null)} />
      ) : null}
    </div>
  );
}

interface HomeCardProps {
  profile: PartnerProfile;
  origin: string;
  onOpen: (p: PartnerProfile) => void;
  onOrder: (p: PartnerProfile) => void;
  onChat: (p: PartnerProfile) => void;
}

function HomeCard({ profile: p, origin, onOpen, onOrder, onChat }: HomeCardProps) {
  const presence = presenceOf(p.online_status);
  const name = p.nickname || `陪玩#${p.id}`;
  const rating = Number.isFinite(Number(p.avg_rating)) ? Number(p.avg_rating).toFixed(1) : '0.0';
  const price = Math.trunc(Number(p.price) || 0);
  return (
    // An article, not a button: its name would otherwise match every button search for the nickname.
    <article
      className={`hm-card${presence.available ? '' : ' hm-card-dim'}`}
      tabIndex={0}
      aria-label={name}
      data-testid="home-card"
      data-presence={presence.label}
      onClick={() => onOpen(p)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && e.target === e.currentTarget) onOpen(p);
      }}
    >
      <img
        className="hm-card-pic"
        src={cardPicture(p, origin) ?? defaultUserAvatar}
        alt={name}
        onError={onAvatarErrorUser}
      />
      <span className="hm-card-presence" style={{ color: presence.colour }}>
        {presence.label}
      </span>
      <div className="hm-card-name">{name}</div>
      <div className="hm-card-rating">
        {rating} · {p.order_count ?? 0}单
      </div>
      <div className="hm-card-price">
        <img src="/peiwan/stone-gem.png" alt="灵石" />
        {price}/{p.price_unit ?? ''}
      </div>
      <div className="hm-card-actions">
        <button
          type="button"
          onClick={(e) => {
            e.stopPropagation();
            onChat(p);
          }}
        >
          聊一聊
        </button>
        <button
          type="button"
          disabled={!presence.available}
          onClick={(e) => {
            e.stopPropagation();
            onOrder(p);
          }}
        >
          去下单
        </button>
      </div>
    </article>
  );
}
