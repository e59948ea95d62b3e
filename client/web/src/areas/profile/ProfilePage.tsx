// The personal center ("个人中心"): the profile header with the copyable id, and the tabs 主页
// (statistics, the live service tile, wallet cards), 我的订单 and 录音.

import { RecordingsSection } from '../work';
import { OrderList } from '../orders';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useShell, type NoParams, type PageProps } from '../../platform';
import { Avatar } from '../../shared/boot';
import { resolveUrl } from '../../shared/format';
import { STONE_ICON } from '../../shared/list';
import { useLoad } from '../../shared/load';
import { apiOrigin } from '../../shared/session';
import { useApp } from '../../shared/store';
import { GameIcon, LevelBadge, kCount, marketApi, openOrderVoice, type MyStats, type PartnerProfile } from '../market';
import { moneyApi } from '../money';
import { coinText, serviceHours, thousands, usedClock } from './figures';
import './profile.css';

export type ProfileTab = 'main' | 'orders' | 'recordings';
const TABS: ReadonlyArray<{ key: ProfileTab; label: string }> = [
  { key: 'main', label: '主页' },
  { key: 'orders', label: '我的订单' },
  { key: 'recordings', label: '录音' },
];

/** The live tile's clock: the served seconds counted on from the load. */
function Serving({ serving, onOpen }: { serving: NonNullable<MyStats['serving']>; onOpen(): void }) {
  const [base] = useState(() => Date.now());
  const [now, setNow] = useState(base);
  useEffect(() => {
    const t = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(t);
  }, []);
  return (
    <div className="me-live on" data-testid="me-serving">
      <GameIcon name={serving.game} />
      <div>
        <b>{serving.game} · 服务中</b>
        <div>
          订单 #{serving.order_id} · 已服务 {usedClock(serving.used_seconds + Math.floor((now - base) / 1000))}
        </div>
      </div>
      <button type="button" className="me-link" onClick={onOpen}>
        查看订单 ›
      </button>
    </div>
  );
}

export default function ProfilePage(_props: PageProps<NoParams>) {
  const shell = useShell();
  const user = useApp((s) => s.auth.user);
  const { showToast } = useApp((s) => s.actions.ui);
  const [tab, setTab] = useState<ProfileTab>('main');
  const profileLoad = useLoad<PartnerProfile | null>(() => marketApi.myProfile(), [], null);
  const { data: profile, loading } = profileLoad;
  const failure = profileLoad.error;
  const error = profileLoad.failed
    ? failure instanceof Error && failure.message
      ? failure.message
      : '加载资料失败'
    : null;
  const [stats, setStats] = useState<MyStats>({});
  const [balance, setBalance] = useState<{ stone_balance?: number; coin_available?: number } | null>(null);
  const [copied, setCopied] = useState(false);
  const copyTimer = useRef<number | undefined>(undefined);

  useEffect(() => {
    marketApi.myStats().then(
      (s) => setStats(s ?? {}),
      () => {},
    );
    moneyApi.currencyBalance().then(
      (b) => setBalance(b ?? null),
      () => {},
    );
    return () => window.clearTimeout(copyTimer.current);
  }, []);

  const id = user?.id ?? profile?.user_id ?? null;
  const copyId = useCallback(async () => {
    try {
      await navigator.clipboard.writeText(String(id ?? ''));
      setCopied(true);
      window.clearTimeout(copyTimer.current);
      copyTimer.current = window.setTimeout(() => setCopied(false), 1500);
      showToast({ message: 'ID 已复制', type: 'success' });
    } catch {
      showToast({ message: '复制失败，请手动选择复制', type: 'error' });
    }
  }, [id, showToast]);

  const name = user?.nickname || profile?.nickname || '未命名用户';
  const age = (profile?.age ?? 0) > 0 ? profile?.age : (user?.age ?? 0) > 0 ? user?.age : null;
  const meta = [profile?.gender, age ? `${age} 岁` : null].filter(Boolean).join(' · ');
  const following = profile?.following_count ?? (user?.following_count as number | undefined);
  const followers = profile?.follower_count ?? (user?.follower_count as number | undefined);
  const banner = profile?.banner_url ? resolveUrl(profile.banner_url, apiOrigin()) : null;
  const bio = profile ? (profile.bio ?? '').trim() || 'ta 懒到连签名都没有~' : null;
  const stones = balance?.stone_balance ?? user?.stone_balance ?? 0;
  const coins = balance?.coin_available ?? 0;
  const ordersTotal = stats.orders_total ?? 0;
  const seconds = stats.service_seconds_total ?? 0;
  const avgMinutes = ordersTotal > 0 ? Math.round(seconds / 60 / ordersTotal) : 0;
  const current = TABS.some((t) => t.key === tab) ? tab : 'main';

  return (
    <section className="me-page" data-testid="profile-page">
      <header
        className="me-head"
        style={banner ? { backgroundImage: `linear-gradient(#0008, #000c), url(${banner})` } : undefined}
      >
        <button
          type="button"
          className="me-avatar"
          title="点击更换头像"
          aria-label="更换头像"
          onClick={() => shell.openDialog('account')}
        >
          <Avatar value={user?.avatar_url || profile?.avatar_url || null} alt="" style={{ width: 72, height: 72 }} />
          <span className="me-avatar-over">更换</span>
        </button>
        <div className="me-who">
          <div className="me-name-line">
            <b className="me-name" data-testid="me-name">
              {name}
            </b>
            {meta ? <span className="me-meta">{meta}</span> : null}
            {profile?.level ? <LevelBadge level={profile.level} size="sm" /> : null}
          </div>
          <div className="me-id">
            ID：<span data-testid="me-id">{id ?? '—'}</span>
            <button type="button" className="me-link" title="复制 ID" aria-label="复制ID" onClick={() => void copyId()}>
              {copied ? '✓' : '⧉'}
            </button>
          </div>
          {bio !== null ? <p className="me-bio">{bio}</p> : null}
          {following !== undefined || followers !== undefined ? (
            <div className="me-follow">
              <span>关注 {kCount(following ?? 0)}</span>
              <span>粉丝 {kCount(followers ?? 0)}</span>
            </div>
          ) : null}
        </div>
        <button type="button" className="hall-btn" onClick={() => shell.openDialog('account')}>
          编辑资料
        </button>
      </header>
      <nav className="me-tabs">
        {TABS.map((t) => (
          <button
            key={t.key}
            type="button"
            data-profile-tab={t.key}
            className={t.key === current ? 'me-tab active' : 'me-tab'}
            onClick={() => setTab(t.key)}
          >
            {t.label}
          </button>
        ))}
      </nav>
      {loading ? <p className="me-muted">加载中…</p> : null}
      {error ? (
        <div className="me-alert" role="alert">
          {error}
          <button type="button" className="hall-btn" onClick={() => void profileLoad.reload()}>
            重试
          </button>
        </div>
      ) : null}
      {current === 'main' ? (
        <div className="me-main">
          <div className="me-section-head">
            <h3>我的数据</h3>
            <button
              type="button"
              className="me-link"
              onClick={() => showToast({ message: '累计口径：自注册以来全部订单，含进行中未结算', type: 'success' })}
            >
              统计口径说明 ›
            </button>
          </div>
          {stats.serving ? (
            <Serving serving={stats.serving} onOpen={() => setTab('orders')} />
          ) : (
            <div className="me-live" data-testid="me-idle">
              <img src="/logo.png" alt="" className="me-logo" />
              <div>
                <b>当前无进行中的服务</b>
                <div className="me-muted">下单后这里会显示服务进度与时长</div>
              </div>
              <button type="button" className="me-link" onClick={() => shell.navigate('partner')}>
                去下单 ›
              </button>
            </div>
          )}
          <div className="me-tiles">
            <div className="me-tile" data-testid="me-orders-total">
              <span>累计下单</span>
              <b>
                {thousands(ordersTotal)} <small>单</small>
              </b>
              <small>近 30 天 {stats.orders_30d ?? 0} 单</small>
            </div>
            <div className="me-tile">
              <span>累计消费</span>
              <b>
                {thousands(stats.stones_spent_total ?? 0)} <img src={STONE_ICON} alt="" className="me-stone" />
              </b>
              <small>灵石 · 折合 ¥{Math.round((stats.stones_spent_total ?? 0) / 10)}</small>
            </div>
            <div className="me-tile" data-testid="me-hours">
              <span>累计服务时长</span>
              <b>
                {serviceHours(seconds)} <small>小时</small>
              </b>
              <small>{avgMinutes > 0 ? `平均每单 ${avgMinutes} 分钟` : '暂无记录'}</small>
            </div>
            <div className="me-tile">
              <span>常玩游戏</span>
              <b>
                {stats.top_game ? (
                  <>
                    <GameIcon name={stats.top_game.game} /> {stats.top_game.game}
                  </>
                ) : (
                  '—'
                )}
              </b>
              <small>
                {stats.top_game ? `占总下单 ${stats.top_game.percent}% · 共 ${stats.top_game.orders} 单` : '暂无记录'}
              </small>
            </div>
          </div>
          <h3>我的钱包</h3>
          <div className="me-wallet">
            <div className="me-card" data-testid="me-stone-card">
              <div className="me-section-head">
                <b>灵石</b>
                <button
                  type="button"
                  className="me-link"
                  aria-label="查看灵石明细"
                  onClick={() => shell.openWallet('stone', true)}
                >
                  查看明细
                </button>
              </div>
              <small className="me-muted">用于订单 / 打赏 / 陪玩服务等场景消费</small>
              <b className="me-amount">
                {thousands(stones)} <img src={STONE_ICON} alt="" className="me-stone" />
              </b>
              <small>灵石余额</small>
              <button type="button" className="hall-btn primary" onClick={() => shell.openWallet('stone')}>
                去充值
              </button>
            </div>
            <div className="me-card" data-testid="me-coin-card">
              <div className="me-section-head">
                <b>金币</b>
                <button
                  type="button"
                  className="me-link"
                  aria-label="查看金币明细"
                  onClick={() => shell.openWallet('coin', true)}
                >
                  查看明细
                </button>
              </div>
              <small className="me-muted">
                陪玩接单与打赏的收入（用户消费灵石，你到手金币），可 1:1 兑换灵石或提现
              </small>
              <b className="me-amount">{coinText(coins)}</b>
              <small>金币余额</small>
              <span className="ex-inline">
                <button type="button" className="hall-btn" onClick={() => shell.openWallet('coin')}>
                  去提现
                </button>
                <button type="button" className="hall-btn" onClick={() => shell.openWallet('coin')}>
                  去兑换
                </button>
              </span>
            </div>
          </div>
        </div>
      ) : current === 'orders' ? (
        <div className="me-orders" data-testid="me-orders">
          <h3>我的订单</h3>
          <OrderList
            onGoOrder={() => shell.navigate({ page: 'partner' })}
            onSupport={(orderId) => shell.openSupport({ id: orderId })}
            onVoice={(o) => openOrderVoice(o.id, o.counterparty?.nickname)}
          />
        </div>
      ) : (
        <div className="me-recordings" data-testid="me-recordings">
          <RecordingsSection
            viewerRole="user"
            title="我的录音"
            tip="订单服务开始后由陪玩方自动录制、按订单归档；老板这一端不再录制，历史订单的录音仍可试听、下载或作为证据提交"
            footer="录音自订单开始起保留 7 天，期间可随时下载；到期后平台仍长期保管，可继续试听。"
          />
        </div>
      )}
    </section>
  );
}
