// One order card of the hall in its three variants: `grab` (the pool), `pending` (group and
// designated orders, to accept or reject) and `done` (history, with its finished flag).

import type { ReactNode } from 'react';
import { gameArtwork } from '../../config/games';
import { formatOrderPrice } from '../../shared/format';
import {
  DeadlineCountdown,
  finishedLabel,
  orderKind,
  orderKindLabel,
  orderPeriod,
  shortDateTime,
  STONE_ICON,
} from '../../shared/list';
import type { Order, PlatformPrice } from '../market';

export type CardVariant = 'grab' | 'pending' | 'done';

export interface HallCardProps {
  order: Order;
  variant: CardVariant;
  busy: boolean;
  fresh: boolean;
  price?: PlatformPrice | null;
  onGrab(): void;
  onAccept(): void;
  onReject(): void;
  onDeadline(): void;
}

const isUnpaid = (o: Order) => !o.is_newcomer && (o.status === 'pending_payment' || o.pay_status === 'unpaid');

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="hall-row">
      <span className="hall-k">{label}</span>
      <span className="hall-v">{children}</span>
    </div>
  );
}

export function playText(o: Order): string {
  if (o.price_type === 'guarantee') return `保底单 · 保 ${o.quantity ?? 0} 万`;
  return `×${o.quantity ?? 1}${o.price_type === 'match' ? '局' : '小时'}`;
}

interface Share {
  user_id?: number;
  nickname?: string | null;
  avatar_url?: string | null;
  is_initiator?: boolean;
  ratio_bp?: number | string;
  amount_stones?: number;
  status?: string;
}

const SHARE_STATE: Record<string, string> = {
  held: '已支付',
  escrowed: '已支付',
  refunded: '已退款',
  solo: '已转独享',
  kicked: '已移出',
  transferred: '已转让',
};
/** Basis points as a percentage: whole, else one decimal (3334 → "33.3%"). */
export function ratioText(bp: unknown): string {
  const p = (Number(bp) || 0) / 100;
  return Number.isInteger(p) ? `${p}%` : `${p.toFixed(1)}%`;
}

/** The buyers of a group order: how many, and whether every share is paid. */
function GroupLine({ order: o }: { order: Order }) {
  const shares: Share[] = Array.isArray(o.buyer_shares)
    ? (o.buyer_shares as Share[]).filter((x) => Number(x?.user_id) > 0)
    : [];
  const count = Math.max(Number(o.buyer_count ?? 0), shares.length, 1);
  const state =
    shares.length === 0
      ? '买家明细同步中'
      : shares.every((x) => x.status === 'held' || x.status === 'escrowed')
        ? '已全员支付'
        : '状态见明细';
  return (
    <>
      <Row label="拼单情况：">
        {count} 人拼单 · {state} · 总额：{formatOrderPrice(o)}
      </Row>
      {shares.map((x) => (
        <div className="hall-share" key={x.user_id}>
          <img src={x.avatar_url || '/default-user-avatar.jpg'} alt="" />
          <span>
            {x.nickname || `用户#${x.user_id}`}
            {x.is_initiator ? ' · 发起人' : ''}
          </span>
          <span>
            份额 {ratioText(x.ratio_bp)} · {Number(x.amount_stones ?? 0)} 灵石
          </span>
          <span>{SHARE_STATE[x.status ?? ''] ?? '—'}</span>
        </div>
      ))}
      <small className="hall-note">拒单即取消，已支付买家全额退款。</small>
    </>
  );
}

export function HallCard({
  order: o,
  variant,
  busy,
  fresh,
  price,
  onGrab,
  onAccept,
  onReject,
  onDeadline,
}: HallCardProps) {
  const art = gameArtwork(o.game);
  const game = o.game ?? '';
  const unpaid = variant !== 'done' && isUnpaid(o);
  const candidates = Array.isArray(o.candidates) ? o.candidates.slice(0, 6) : [];
  const flag = variant === 'done' ? finishedLabel(o.status) : null;
  const grabbedCount = Number(o.grabbed_count ?? 0);
  return (
    <article className={`hall-card${fresh ? ' hall-fresh' : ''}`} data-hall-card={o.id} data-variant={variant}>
      <div className="hall-left" style={art.background ? { backgroundImage: `url(${art.background})` } : undefined}>
        {art.background ? null : <img className="hall-game-icon" src={art.icon} alt="" />}
        <span className={`hall-kind k-${orderKind(o)}`}>{orderKindLabel(o)}</span>
        {o.is_newcomer ? <span className="hall-newcomer">新人特惠</span> : null}
        {variant === 'grab' ? (
          <div className="hall-grabbers">
            <span className="hall-faces">
              {candidates.map((c) => (
                <img key={c.partner_id} src={c.avatar_url || '/default-user-avatar.jpg'} alt={c.nickname ?? ''} />
              ))}
            </span>
            <span>抢单人数：{grabbedCount > 99 ? '99+' : grabbedCount}</span>
          </div>
        ) : null}
        {o.is_newcomer ? (
          <div className="hall-income">
            <span>实得收益</span>
            <b>{formatOrderPrice(o)}</b>
            <small>平台不抽成 · 实得 100%</small>
          </div>
        ) : unpaid ? null : (
          <div className="hall-income">
            <span>订单收益</span>
            <b>
              <img src={STONE_ICON} alt="" className="hall-stone" />
              {formatOrderPrice(o)}
            </b>
          </div>
        )}
      </div>
      <div className="hall-body">
        <Row label="订单号：">
          {o.id}
          {variant === 'done' && o.completed_at ? (
            <span className="hall-done-at"> 完成于 {shortDateTime(o.completed_at)}</span>
          ) : null}
        </Row>
        <Row label="下单用户名称：">{o.counterparty?.nickname || `客户#${o.user_id ?? ''}`}</Row>
        <Row label="游戏项目：">{game}</Row>
        {o.required_gender ? <Row label="要求陪玩：">{o.required_gender}</Row> : null}
        {variant === 'done' ? (
          <Row label="游戏玩法：">{playText(o)}</Row>
        ) : (
          <Row label="订单时间：">
            {o.accept_deadline ? (
              <>
                <DeadlineCountdown deadline={o.accept_deadline} onExpire={onDeadline} /> 后流单
              </>
            ) : (
              orderPeriod(o)
            )}
          </Row>
        )}
        {unpaid ? (
          <Row label={price && (price.min ?? 0) > 0 && (price.max ?? 0) > 0 ? '报价区间：' : '参考价：'}>
            {price && (price.min ?? 0) > 0 && (price.max ?? 0) > 0
              ? `${price.min} ~ ${price.max} 灵石/${price.unit || '小时'}`
              : formatOrderPrice(o)}
            <small className="hall-note"> 以接单人定价为准</small>
          </Row>
        ) : null}
        <Row label="用户备注：">{o.remark || '—'}</Row>
        {o.order_kind === 'group' ? <GroupLine order={o} /> : null}
        <div className="hall-foot">
          {variant === 'done' ? (
            flag ? (
              <span className={`hall-flag ${flag.tone}`}>{flag.text}</span>
            ) : null
          ) : variant === 'grab' ? (
            o.grabbed ? (
              <span className="hall-grabbed">
                已抢单 <small>等待老板确认</small>
              </span>
            ) : (
              <button type="button" className="hall-btn primary" disabled={busy} onClick={onGrab}>
                去抢单
              </button>
            )
          ) : (
            <>
              <button type="button" className="hall-btn primary" disabled={busy} onClick={onAccept}>
                接受
              </button>
              <button type="button" className="hall-btn" disabled={busy} onClick={onReject}>
                拒绝
              </button>
            </>
          )}
        </div>
      </div>
    </article>
  );
}
