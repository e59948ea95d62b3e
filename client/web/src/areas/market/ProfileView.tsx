// The partner profile view: a scaled modal with the partner's profile, statistics, album,
// reviews and game skills; follow, block, chat, sample and order. In self-preview every action
// only shows the visitor notice.

import { useEffect, useRef, useState } from 'react';
import { Avatar } from '../../shared/boot';
import { formatCount, resolveUrl } from '../../shared/format';
import { useLatest } from '../../shared/load';
import { apiOrigin } from '../../shared/session';
import type { ToastType } from '../../shared/store';
import { useApp } from '../../shared/store';
import { ConfirmDialog, useModal } from '../../shared/ui';
import { partnerReviews } from './api';
import { useFollowBlock } from './followBlock';
import { useSamplePlayer } from './player';
import { kCount, monthDay, VIEW_HEIGHT, VIEW_WIDTH, viewScale, weekHours, zodiacOf } from './profileRules';
import { guaranteeTiers, priceFor, tierText } from './rules';
import { sampleFor } from './samplePlayer';
import { gameIconOf, goodRatingText, LevelBadge, presenceOf, UnreadBadge, useFeatureFlags } from './widgets';
import type { PartnerProfile, PriceType, Review } from './types';
import './market.css';

export const VISITOR_NOTICE = '当前为访客视角预览，不能对自己操作';
const SERVICES = ['排位上分', '娱乐陪玩', '语音聊天', '连麦互动', '技术教学', '定制陪玩'];
const PILL_COLOURS = ['cyan', 'green', 'purple', 'pink'];

export interface OrderChoice {
  priceType?: PriceType;
  quantity: number;
  game: string | null;
}

export interface ProfileViewProps {
  profile: PartnerProfile;
  mode: 'visitor' | 'self-preview';
  unread: number;
  onClose: () => void;
  onOrder: (p: PartnerProfile, choice: OrderChoice) => void;
  onInvite?: (p: PartnerProfile) => void;
  onChat?: (p: PartnerProfile) => void;
  onSect?: () => void;
  toast: (message: string, type?: ToastType) => void;
}

function ReviewCard({ r, onOpen, allTags = false }: { r: Review; onOpen?: () => void; allTags?: boolean }) {
  const rating = Number(r.rating) || 0;
  const good = rating >= 4;
  return (
    <div
      className={`pf-review ${good ? 'good' : 'bad'}`}
      role={onOpen ? 'button' : undefined}
      tabIndex={onOpen ? 0 : undefined}
      onClick={onOpen}
    >
      <Avatar value={r.reviewer_avatar_url ?? null} alt="" style={{ width: 28, height: 28 }} />
      <span className="pf-review-name">{r.reviewer_nickname || '匿名用户'}</span>
      <span>{rating.toFixed(1)}</span>
      <span className="pf-verdict">{good ? '好评' : '差评'}</span>
      <p className={allTags ? 'pf-clamp' : undefined}>{r.comment || '本次体验很好'}</p>
      <div className="pf-tags">
        {(allTags ? (r.tags ?? []) : (r.tags ?? []).slice(0, 3)).map((t) => (
          <span key={t} className="pf-pill">
            {t}
          </span>
        ))}
      </div>
      <span className="pf-date">{monthDay(r.created_at)}</span>
    </div>
  );
}

export function ProfileView({
  profile: p,
  mode,
  unread,
  onClose,
  onOrder,
  onInvite,
  onChat,
  onSect,
  toast,
}: ProfileViewProps) {
  const self = mode === 'self-preview';
  const user = useApp((s) => s.auth.user);
  const loggedIn = useApp((s) => s.auth.isLoggedIn) && !!user;
  const flags = useFeatureFlags();
  const { player, state: playerState } = useSamplePlayer();
  const box = useRef<HTMLDivElement>(null);
  const strip = useRef<HTMLDivElement>(null);

  const [scale, setScale] = useState(() => viewScale(window.innerWidth, window.innerHeight));
  const [reviews, setReviews] = useState<{ items: Review[]; total: number }>({ items: [], total: 0 });
  const [overlay, setOverlay] = useState<Review[] | null>(null);
  const [confirmBlock, setConfirmBlock] = useState(false);
  const [copied, setCopied] = useState(false);
  const games = Array.isArray(p.games) && p.games.length ? p.games : p.game ? [p.game] : [];
  const [game, setGame] = useState<string | null>(games[0] ?? null);
  const [billing, setBilling] = useState<'unit' | 'guarantee'>('unit');
  const [tierWan, setTierWan] = useState<number | null>(null);
  const [quantity, setQuantity] = useState(1);
  const [stripEdges, setStripEdges] = useState({ start: true, end: true });
  // The reviews of the profile shown; a new profile drops both loads of the last one.
  const reviewLoads = useLatest<Awaited<ReturnType<typeof partnerReviews>>>();
  const overlayLoads = useLatest<Awaited<ReturnType<typeof partnerReviews>>>();

  const ownProfile = !!user && p.user_id === user.id;
  const fb = useFollowBlock(p.user_id ?? null, !self && !ownProfile, loggedIn, toast);
  const notice = () => toast(VISITOR_NOTICE);

  useEffect(() => {
    const onResize = () => setScale(viewScale(window.innerWidth, window.innerHeight));
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  // A new profile: its first reviews, its first game, unit billing.
  useEffect(() => {
    overlayLoads.cancel();
    setReviews({ items: [], total: 0 });
    setOverlay(null);
    setGame(games[0] ?? null);
    setBilling('unit');
    setTierWan(null);
    setQuantity(1);
    void reviewLoads.run(
      () => partnerReviews(p.id, 1, 3),
      (r) => setReviews({ items: Array.isArray(r?.items) ? r.items.slice(0, 3) : [], total: Number(r?.total) || 0 }),
      (e) => console.error('[partner-profile-modal] 评价加载失败', e),
    );
    // A new profile starts afresh; the same profile's refreshed games keep the user's choice.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [p.id, reviewLoads, overlayLoads]);

  // The sample of the first game: its length probed and, with the trial flag, autoplayed.
  const openingSample = sampleFor(p, games[0] ?? null);
  useEffect(() => {
    if (!player || !openingSample) return;
    player.probe(openingSample);
    if (flags.trial) player.autoplay(openingSample);
    return () => player.stop();
  }, [player, p.id, openingSample, flags.trial]);

  useModal(true, box, {
    onEscape: () => (overlay ? setOverlay(null) : onClose()),
    escape: !confirmBlock,
  });

  const openOverlay = () => {
    setOverlay(reviews.items);
    void overlayLoads.run(
      () => partnerReviews(p.id, 1, 24),
      (r) => setOverlay((o) => (o ? (Array.isArray(r?.items) ? r.items : []) : o)),
      (e) => console.error('[partner-profile-modal] 评价弹层加载失败', e),
    );
  };

  const copyId = async () => {
    try {
      await navigator.clipboard.writeText(String(p.user_id ?? ''));
      setCopied(true);
      setTimeout(() => setCopied(false), 1500);
      toast('ID 已复制', 'success');
    } catch {
      toast('复制失败，请手动选择复制', 'error');
    }
  };

  const updateEdges = () => {
    const s = strip.current;
    if (!s) return;
    setStripEdges({ start: s.scrollLeft <= 1, end: s.scrollLeft + s.clientWidth >= s.scrollWidth - 1 });
  };
  useEffect(updateEdges, [p.id]);
  const scrollStrip = (dir: 1 | -1) => {
    const s = strip.current;
    if (!s) return;
    s.scrollBy({ left: dir * Math.max(120, s.clientWidth * 0.9) });
    setTimeout(updateEdges, 350);
  };

  const name = p.nickname || `陪玩#${p.id}`;
  const presence = presenceOf(p.online_status);
  const rating = Number(p.avg_rating) || 0;
  const summary = p.order_summary ?? null;
  const zodiac = zodiacOf(p.birthday);
  const photos = (Array.isArray(p.photos) ? p.photos : [])
    .map((u) => resolveUrl(u, apiOrigin()))
    .filter((u): u is string => !!u);
  const tiers = guaranteeTiers(p, game);
  const guaranteeMode = billing === 'guarantee' && tiers.length > 0;
  const tier = tiers.find((t) => t.wan === tierWan) ?? tiers[0] ?? null;
  const price = priceFor(p, game);
  const sample = sampleFor(p, game);
  const icon = game ? gameIconOf(game) : null;
  const byGame = summary?.by_game?.find((g) => g.game === game);
  const tags = Array.isArray(p.tags) ? p.tags : [];
  const types = Array.isArray(p.partner_types) ? p.partner_types : [];
  const certTags = (Array.isArray(p.cert_tags) ? p.cert_tags : []).filter((t) => t);
  const overlayGood = (overlay ?? []).filter((r) => (Number(r.rating) || 0) >= 4).length;

  const order = () => {
    if (self) return notice();
    if (guaranteeMode && tier) onOrder(p, { priceType: 'guarantee', quantity: tier.wan, game });
    else onOrder(p, { quantity, game });
  };

  return (
    <div className="pf-backdrop" style={{ zIndex: 900 }} onClick={onClose}>
      <div
        ref={box}
        className="pf-view"
        role="dialog"
        aria-modal="true"
        aria-label="陪玩主页"
        tabIndex={-1}
        style={{ width: VIEW_WIDTH, height: VIEW_HEIGHT, transform: `scale(${scale})` }}
        onClick={(e) => e.stopPropagation()}
      >
        <button type="button" className="pf-close" aria-label="关闭" onClick={onClose}>
          ✕
        </button>
        <header className="pf-head">
          <Avatar value={p.avatar_url ?? null} alt={name} style={{ width: 64, height: 64 }} />
          <div className="pf-head-main">
            <div className="pf-name-row">
              <h3>{name}</h3>
              <span className={`pf-status ${presence.available ? 'on' : presence.playing ? 'busy' : 'off'}`}>
                {presence.label}
              </span>
            </div>
            <div className="pf-id-row">
              ID <span data-testid="pf-user-id">{p.user_id ?? ''}</span>
              <button type="button" className="pf-copy" onClick={() => void copyId()}>
                {copied ? '✓' : '复制'}
              </button>
              <span>等级：</span>
              <LevelBadge level={p.level} />
              {flags.sect && p.sect_name ? (
                onSect ? (
                  <button type="button" className="pf-sect" onClick={onSect}>
                    {p.sect_name}
                  </button>
                ) : (
                  <span className="pf-sect">{p.sect_name}</span>
                )
              ) : null}
              {p.following_count !== undefined ? <span>关注：{kCount(p.following_count)}</span> : null}
              {p.follower_count !== undefined ? <span>粉丝：{kCount(p.follower_count)}</span> : null}
            </div>
          </div>
          <div className="pf-stats">
            <div>
              <b>{rating === 0 ? '暂无' : rating.toFixed(1)}</b>
              <span>综合评分</span>
            </div>
            <div>
              <b>{formatCount(Number(p.order_count) || 0)}</b>
              <span>接单数</span>
            </div>
            {summary ? (
              <div data-testid="pf-week">
                <b>{summary.week_orders ?? 0}单</b>
                <span>近 7 天 · {weekHours(summary.week_minutes ?? 0)}</span>
              </div>
            ) : null}
            <div>
              <b>{rating === 0 ? '暂无' : `${Math.round((rating / 5) * 100)}%`}</b>
              <span>好评率</span>
            </div>
          </div>
          <div className="pf-actions">
            <button
              type="button"
              className="ui-btn ui-btn-ghost"
              disabled={!self && (fb.followBusy || ownProfile)}
              onClick={() => (self ? notice() : void fb.toggleFollow())}
            >
              <i className="fas fa-heart" aria-hidden="true" /> {fb.followed ? '已关注' : '关注'}
            </button>
            <button
              type="button"
              className="ui-btn ui-btn-ghost"
              disabled={!self && (fb.blockBusy || ownProfile)}
              onClick={() =>
                self
                  ? notice()
                  : fb.blocked
                    ? void fb.toggleBlock()
                    : loggedIn
                      ? setConfirmBlock(true)
                      : toast('请先登录', 'error')
              }
            >
              {fb.blocked ? '已拉黑' : '拉黑'}
            </button>
            {onChat ? (
              <button type="button" className="ui-btn ui-btn-primary" onClick={() => (self ? notice() : onChat(p))}>
                聊一聊 {self ? null : <UnreadBadge count={unread} />}
              </button>
            ) : null}
          </div>
        </header>

        <div className="pf-body">
          <section className="pf-col">
            {zodiac || p.location ? (
              <div className="pf-block">
                <h4>基本信息</h4>
                {zodiac ? <span className="pf-pill">{zodiac}</span> : null}
                {p.location ? <span className="pf-pill">{p.location}</span> : null}
              </div>
            ) : null}
            {p.identity_verified || certTags.length ? (
              <div className="pf-block">
                <h4>认证信息</h4>
                {p.identity_verified ? <span className="pf-pill green">实名认证</span> : null}
                {certTags.map((t) => (
                  <span key={t} className="pf-pill blue">
                    {t}
                  </span>
                ))}
              </div>
            ) : null}
            <dl className="pf-facts">
              {p.gender ? (
                <>
                  <dt>性别</dt>
                  <dd>{p.gender}</dd>
                </>
              ) : null}
              {p.age ? (
                <>
                  <dt>年龄</dt>
                  <dd>{p.age}岁</dd>
                </>
              ) : null}
              {p.location ? (
                <>
                  <dt>所在地</dt>
                  <dd>{p.location}</dd>
                </>
              ) : null}
              {Array.isArray(p.interests) && p.interests.length ? (
                <>
                  <dt>游戏风格</dt>
                  <dd>{p.interests.join(' / ')}</dd>
                </>
              ) : null}
            </dl>
            <div className="pf-block">
              <h4>个性标签</h4>
              {tags.map((t, i) => (
                <span key={`t${t}`} className={`pf-pill ${PILL_COLOURS[i % 4]}`}>
                  {t}
                </span>
              ))}
              <span className="pf-pill">{p.rank || '未评级'}</span>
            </div>
            {types.length ? (
              <div className="pf-block">
                <h4>陪玩类型</h4>
                {types.map((t, i) => (
                  <span key={`p${t}`} className={`pf-pill ${PILL_COLOURS[(tags.length + i) % 4]}`}>
                    {t}
                  </span>
                ))}
              </div>
            ) : null}
            <div className="pf-block">
              <h4>个性签名</h4>
              <p>{p.bio || '暂无签名'}</p>
            </div>
            <div className="pf-block">
              <h4>服务内容</h4>
              {SERVICES.map((s) => (
                <span key={s} className="pf-pill">
                  {s}
                </span>
              ))}
            </div>
          </section>

          <section className="pf-col">
            <div className="pf-block">
              <h4>陪玩相册</h4>
              {photos.length ? (
                <div className="pf-album">
                  <button
                    type="button"
                    aria-label="上一页照片"
                    disabled={stripEdges.start}
                    onClick={() => scrollStrip(-1)}
                  >
                    ‹
                  </button>
                  <div className="pf-strip" ref={strip} onScroll={updateEdges}>
                    {photos.map((u) => (
                      <img key={u} src={u} alt="" />
                    ))}
                  </div>
                  <button
                    type="button"
                    aria-label="下一页照片"
                    disabled={stripEdges.end}
                    onClick={() => scrollStrip(1)}
                  >
                    ›
                  </button>
                </div>
              ) : (
                <div className="pf-empty">
                  <p>还没有上传照片</p>
                  <p>去「陪玩中心 › 入驻资料 › 上传照片」传几张，主页相册就会轮播起来</p>
                </div>
              )}
            </div>
            <div className="pf-block">
              <h4>
                用户评价（{reviews.total}）
                <button type="button" className="pf-link" onClick={openOverlay}>
                  查看全部 ›
                </button>
              </h4>
              {reviews.items.length ? (
                reviews.items.map((r) => <ReviewCard key={r.id} r={r} onOpen={openOverlay} />)
              ) : (
                <div className="pf-empty">
                  <p>还没有收到评价</p>
                  <p>完成第一单后，老板的评价会显示在这里</p>
                </div>
              )}
            </div>
          </section>

          <section className="pf-col pf-skills">
            <h4>游戏技能</h4>
            <div className="pf-chips">
              {games.map((g) => (
                <button
                  key={g}
                  type="button"
                  className={`mk-chip${g === game ? ' active' : ''}`}
                  aria-pressed={g === game}
                  onClick={() => {
                    setGame(g);
                    setBilling('unit');
                    setTierWan(null);
                  }}
                >
                  {g}
                </button>
              ))}
            </div>
            <div className="pf-game">
              {icon ? (
                <img src={icon.src} alt="" width={24} height={24} />
              ) : (
                <span className="pf-game-letter">{game ? Array.from(game)[0] : '玩'}</span>
              )}
              <span>{game || '服务游戏'}</span>
              {flags.trial && sample && player ? (
                <button
                  type="button"
                  className="pf-capsule"
                  aria-label={playerState.playing === sample ? '停止试音' : '播放试音'}
                  onClick={() => player.toggle(sample)}
                >
                  试音{playerState.lengths[sample] ? ` ${playerState.lengths[sample]}”` : ''}
                </button>
              ) : null}
            </div>
            <div className="pf-lines">
              <div>
                等级：
                <LevelBadge level={p.level} />
              </div>
              <div>接单数量：{Number(p.order_count) || 0} 次</div>
              <div>{goodRatingText(p.avg_rating)}</div>
              {summary && (summary.week_orders ?? 0) > 0 && byGame ? (
                <div>近 7 天占比：{Math.round((byGame.orders / (summary.week_orders ?? 1)) * 100)}%</div>
              ) : null}
            </div>
            <div className="pf-stepper">
              <button
                type="button"
                aria-label="数量减一"
                disabled={quantity <= 1}
                onClick={() => setQuantity((q) => Math.max(1, q - 1))}
              >
                -
              </button>
              <span data-testid="pf-quantity">{quantity}</span>
              <button type="button" aria-label="数量加一" onClick={() => setQuantity((q) => q + 1)}>
                +
              </button>
              <span className="pf-price">
                单价 {Math.trunc(price.price)} 灵石/{price.unit}
              </span>
            </div>
            {tiers.length ? (
              <div className="pf-chips">
                <button
                  type="button"
                  className={`mk-chip${!guaranteeMode ? ' active' : ''}`}
                  aria-pressed={!guaranteeMode}
                  onClick={() => setBilling('unit')}
                >
                  单价计费
                </button>
                <button
                  type="button"
                  className={`mk-chip${guaranteeMode ? ' active' : ''}`}
                  aria-pressed={guaranteeMode}
                  onClick={() => setBilling('guarantee')}
                >
                  保底计费
                </button>
              </div>
            ) : null}
            {guaranteeMode ? (
              <div className="pf-chips">
                {tiers.map((t) => (
                  <button
                    key={t.wan}
                    type="button"
                    className={`mk-chip${t.wan === tier?.wan ? ' active' : ''}`}
                    aria-pressed={t.wan === tier?.wan}
                    onClick={() => setTierWan(t.wan)}
                  >
                    {tierText(t)}
                  </button>
                ))}
              </div>
            ) : null}
            <button type="button" className="ui-btn ui-btn-primary pf-order" onClick={order}>
              {guaranteeMode ? '保底下单' : '立即下单'}
            </button>
            {onInvite ? (
              <button type="button" className="ui-btn ui-btn-ghost" onClick={() => (self ? notice() : onInvite(p))}>
                邀请进频道
              </button>
            ) : null}
            <div className="pf-promises">
              <span>未开始随时退</span>
              <span>超时自动退</span>
              <span>不满意可退款</span>
            </div>
          </section>
        </div>

        {overlay ? (
          <div className="pf-overlay" role="region" aria-label="用户评价">
            <header>
              <h4>用户评价</h4>
              <button type="button" aria-label="关闭评价" onClick={() => setOverlay(null)}>
                ✕
              </button>
            </header>
            <div className="pf-overlay-sum">
              <span>综合评分 {rating === 0 ? '暂无' : rating.toFixed(1)}</span>
              <span>共 {reviews.total || overlay.length} 条</span>
              <span>好评 {overlayGood}</span>
              <span>差评 {overlay.length - overlayGood}</span>
            </div>
            {overlay.length ? (
              overlay.map((r) => <ReviewCard key={r.id} r={r} allTags />)
            ) : (
              <div className="pf-empty">
                <p>还没有收到评价</p>
                <p>完成第一单后，老板的评价会显示在这里</p>
              </div>
            )}
          </div>
        ) : null}
      </div>
      <div onClick={(e) => e.stopPropagation()}>
        <ConfirmDialog
          open={confirmBlock}
          title="拉黑用户"
          description="确定拉黑该用户？拉黑后互相无法私聊与下单。"
          confirmText="拉黑"
          tone="danger"
          busy={fb.blockBusy}
          onConfirm={() => {
            setConfirmBlock(false);
            void fb.toggleBlock();
          }}
          onCancel={() => setConfirmBlock(false)}
        />
      </div>
    </div>
  );
}
