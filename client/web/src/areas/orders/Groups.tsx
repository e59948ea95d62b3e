// The group pages of the order center: pool cards, my group cards, the join dialog with its
// required agreement, the group detail with seats and vacant lines, and the leave / convert
// confirmations.

import { useEffect, useState } from 'react';
import { Avatar } from '../../shared/boot';
import { gameArtwork } from '../../config/games';
import { DeadlineCountdown } from '../../shared/list';
import { useLatest } from '../../shared/load';
import { formatStones } from '../../shared/format';
import { ConfirmDialog } from '../../shared/ui';
import { changeGroup, getGroup, type GroupChange } from './groupApi';
import { InfoRows, messageOf, OrdersModal } from './Modal';
import {
  convertDifference,
  fellowBuyers,
  groupDate,
  groupDeadline,
  groupErrorText,
  groupExplain,
  groupStatusLabel,
  myShare,
  nextSeatAmount,
  nextSeatRatio,
  rankLine,
  ratioText,
  seatState,
  type BuyerShare,
  type GroupOrder,
  type GroupSeat,
} from './rules';

type Toast = (message: string, type?: 'success' | 'error' | 'info') => void;

const hours = (q: number, none: string) => (q > 0 ? `${q} 小时` : none);
const Cover = ({ game }: { game: string }) => {
  const art = gameArtwork(game);
  return (
    <div className="grp-cover" style={art.background ? { backgroundImage: `url(${art.background})` } : undefined} />
  );
};

export function PoolCard({ group, onJoin, onExpire }: { group: GroupOrder; onJoin(): void; onExpire(): void }) {
  const mates = fellowBuyers(group);
  return (
    <article
      className="grp-card"
      data-group={group.id}
      role="button"
      tabIndex={0}
      onClick={onJoin}
      onKeyDown={(e) => e.key === 'Enter' && onJoin()}
    >
      <Cover game={group.game} />
      <div className="grp-tags">
        <span className="grp-chip">拼单</span>
        <span className="grp-chip ok">可加入</span>
      </div>
      <div className="grp-money">
        我的份额 <b>{formatStones(nextSeatAmount(group))}</b>
      </div>
      <div>
        拼友 {mates.joined} / {mates.slots} 位{group.partner_count > 0 ? ` · 陪玩 ${group.partner_count} 人` : ''}
      </div>
      <div className="grp-title">
        #{group.id} {group.game} 拼单
      </div>
      <div>段位 {rankLine(group) || '未填'}</div>
      <div>{hours(group.quantity, '时长未填')}</div>
      <div>
        截止 <DeadlineCountdown deadline={group.expires_at} onExpire={onExpire} /> 还差 {mates.missing} 人
      </div>
      <button
        type="button"
        className="ui-btn ui-btn-primary"
        onClick={(e) => {
          e.stopPropagation();
          onJoin();
        }}
      >
        立即加入
      </button>
    </article>
  );
}

export function MyGroupCard({
  group,
  me,
  onDetail,
  onLeave,
  onConvert,
  onExpire,
}: {
  group: GroupOrder;
  me: number | null;
  onDetail(): void;
  onLeave(): void;
  onConvert(): void;
  onExpire(): void;
}) {
  const initiator = group.initiator_user_id === me;
  return (
    <article
      className="grp-card mine"
      data-my-group={group.id}
      role="button"
      tabIndex={0}
      onClick={onDetail}
      onKeyDown={(e) => e.key === 'Enter' && onDetail()}
    >
      <Cover game={group.game} />
      <div className="grp-money">
        订单总额 <b>{formatStones(group.total_stones)}</b>
      </div>
      <div>
        拼单 {group.joined_count} / {group.seat_count} 人
      </div>
      <div className="grp-title">
        #{group.id} <span className="grp-chip">{groupStatusLabel(group.status)}</span>
      </div>
      <div>段位 {rankLine(group) || '未填'}</div>
      <div>{hours(group.quantity, '时长未填')}</div>
      <div>
        截止 <DeadlineCountdown deadline={groupDeadline(group)} onExpire={onExpire} />
      </div>
      <small>未成团自动全额退回</small>
      <div className="grp-actions" onClick={(e) => e.stopPropagation()}>
        <button type="button" className="ui-btn ui-btn-ghost" onClick={onDetail}>
          拼单详情
        </button>
        {initiator && group.status === 'solo_offer' && group.allow_solo ? (
          <button type="button" className="ui-btn ui-btn-primary" onClick={onConvert}>
            补差价转独享
          </button>
        ) : !initiator && group.status === 'forming' ? (
          <button type="button" className="ui-btn ui-btn-danger" onClick={onLeave}>
            退出拼单
          </button>
        ) : null}
      </div>
    </article>
  );
}

export function JoinDialog({
  group,
  me,
  onClose,
  onJoined,
}: {
  group: GroupOrder;
  me: number | null;
  onClose(): void;
  onJoined(text: string): void;
}) {
  const [agreed, setAgreed] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const amount = formatStones(nextSeatAmount(group));
  const join = async () => {
    if (!agreed) {
      setError('请先阅读并勾选同意');
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const r = await changeGroup(group.id, 'join');
      const mine = r.seats.find((s) => s.user_id === me && (s.group_id === group.id || s.group_id === 0));
      setBusy(false);
      onJoined(mine ? `已加入拼单，已托管 ${formatStones(mine.amount_stones)}` : '已加入拼单');
    } catch (e) {
      setBusy(false);
      setError(groupErrorText(e));
    }
  };
  const rows: Array<[string, React.ReactNode]> = [
    ['拼单编号', `#${group.id}`],
    ['段位', rankLine(group) || '未填'],
    ['服务时长', hours(group.quantity, '未填')],
    ['当前席位', `${group.joined_count} / ${group.seat_count} 已支付`],
    ['订单总额', formatStones(group.total_stones)],
    ['我的比例', ratioText(nextSeatRatio(group))],
    ['需支付', amount],
    ['剩余时间', <DeadlineCountdown key="d" deadline={group.expires_at} />],
  ];
  return (
    <OrdersModal title="加入拼单" busy={busy} onClose={onClose} testId="join-dialog">
      <p>
        <b>{group.game}</b> 拼单
      </p>
      <p>加入后立即托管你的份额；成团前退出会全额退回，开局后退出或被踢不退款。</p>
      <InfoRows rows={rows} />
      <p className="ord-note">
        支付前请确认：<span>份额由平台托管，未成团会全额原路退回。</span>
      </p>
      <label className="ord-check">
        <input
          type="checkbox"
          checked={agreed}
          onChange={(e) => {
            setAgreed(e.target.checked);
            if (e.target.checked) setError(null);
          }}
        />
        我已阅读并同意：加入即托管份额；未成团全额退回；开局后退出或被踢不退款。
      </label>
      {error ? (
        <p className="ord-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="ord-actions">
        <button type="button" className="ui-btn ui-btn-ghost" disabled={busy} onClick={onClose}>
          取消
        </button>
        <button type="button" className="ui-btn ui-btn-primary" disabled={busy} onClick={() => void join()}>
          {busy ? '加入中…' : `确认支付 ${amount}`}
        </button>
      </div>
    </OrdersModal>
  );
}

export function GroupDetail({
  group: given,
  me,
  onClose,
  onChanged,
  onLeave,
  onConvert,
  toast,
}: {
  group: GroupOrder;
  me: number | null;
  onClose(): void;
  onChanged(): void;
  onLeave(): void;
  onConvert(): void;
  toast: Toast;
}) {
  const [group, setGroup] = useState(given);
  const [seats, setSeats] = useState<GroupSeat[]>([]);
  const [shares, setShares] = useState<BuyerShare[]>([]);
  const [busy, setBusy] = useState(false);
  const loads = useLatest<Awaited<ReturnType<typeof getGroup>>>();
  useEffect(() => {
    void loads.run(
      () => getGroup(given.id),
      (r) => {
        setGroup(r.group);
        setSeats(r.seats);
        setShares(r.buyer_shares);
      },
    );
    return () => loads.cancel();
  }, [given.id, loads]);
  const initiator = group.initiator_user_id === me;
  const mySeat = seats.find((s) => s.user_id === me) ?? null;
  const explain =
    group.status === 'forming'
      ? initiator
        ? '你是发起人。人齐成团后进入接单大厅由陪玩先抢先得，成团前可随时解散。'
        : '你是拼友。成团后进入接单大厅由陪玩先抢先得，成团前可随时退出并全额退款。'
      : groupExplain(group.status);
  const vacant = Math.max(0, group.seat_count - group.joined_count);
  const decline = async () => {
    setBusy(true);
    try {
      await changeGroup(group.id, 'decline-convert');
      onChanged();
      onClose();
    } catch (e) {
      toast(messageOf(e, '操作失败，请重试'), 'error');
    } finally {
      setBusy(false);
    }
  };
  const rows: Array<[string, React.ReactNode]> = [
    ['拼单编号', `#${group.id}（成团派单后生成订单）`],
    ['玩法类型', `拼单 · ${group.joined_count} / ${group.seat_count} 人`],
    ['游戏项目', group.game],
    ['我的份额', `${myShare(group, mySeat)} 灵石`],
    ['订单总额', formatStones(group.total_stones)],
    ['剩余时间', <DeadlineCountdown key="d" deadline={groupDeadline(group)} />],
    ['下单时间', groupDate(group.created_at)],
  ];
  return (
    <OrdersModal title="拼单详情" busy={busy} onClose={onClose} testId="group-detail">
      <p className="ord-sub">{explain}</p>
      <InfoRows rows={rows} />
      <h4>
        席位 {group.joined_count} / {group.seat_count} 已支付
      </h4>
      <ul className="grp-seats">
        {shares.map((s) => {
          const paid = s.status === 'held' || s.status === 'escrowed';
          return (
            <li key={s.user_id} className={paid ? 'paid' : ''} data-seat-user={s.user_id}>
              {s.avatar_url ? (
                <Avatar value={s.avatar_url} alt="" style={{ width: 24, height: 24 }} />
              ) : (
                <span className="ord-face">{s.nickname.slice(0, 1)}</span>
              )}
              <span>{s.nickname}</span>
              {s.ratio_bp > 0 ? <span className="grp-chip">{ratioText(s.ratio_bp)}</span> : null}
              {s.is_initiator ? <span className="grp-chip">发起人</span> : null}
              {s.user_id === me ? <span className="grp-chip">我</span> : null}
              <span>{formatStones(s.amount_stones)}</span>
              <span>{seatState(s.status)}</span>
            </li>
          );
        })}
        {Array.from({ length: vacant }, (_, i) => (
          <li key={`v${i}`} className="vacant" data-vacant={i}>
            <span className="ord-face">＋</span>
            <span>待加入</span>
            <span className="grp-chip">{ratioText(nextSeatRatio(group, i))}</span>
            <span>{formatStones(nextSeatAmount(group, i))}</span>
            <span>—</span>
          </li>
        ))}
      </ul>
      <p className="ord-note">
        费用由平台托管：<b>未成团全额退回</b>；成团后进入接单大厅由陪玩先抢先得，无人接单则全员全额退。
      </p>
      <div className="ord-actions">
        <button type="button" className="ui-btn ui-btn-ghost" disabled={busy} onClick={onClose}>
          关闭
        </button>
        {initiator && group.status === 'solo_offer' && group.allow_solo ? (
          <>
            <button type="button" className="ui-btn ui-btn-ghost" disabled={busy} onClick={() => void decline()}>
              放弃转独享
            </button>
            <button type="button" className="ui-btn ui-btn-primary" disabled={busy} onClick={onConvert}>
              补差价转独享
            </button>
          </>
        ) : !initiator && group.status === 'forming' ? (
          <button type="button" className="ui-btn ui-btn-danger" disabled={busy} onClick={onLeave}>
            退出拼单
          </button>
        ) : null}
      </div>
    </OrdersModal>
  );
}

/** The leave / convert confirmations; the change runs on confirmation, then the page reloads. */
export function GroupConfirm({
  kind,
  group,
  onClose,
  onDone,
  toast,
}: {
  kind: 'leave' | 'convert';
  group: GroupOrder;
  onClose(): void;
  onDone(): void;
  toast: Toast;
}) {
  const [busy, setBusy] = useState(false);
  const change: GroupChange = kind === 'leave' ? 'leave' : 'convert';
  const run = async () => {
    setBusy(true);
    try {
      await changeGroup(group.id, change);
      toast(kind === 'leave' ? '已退出拼单，已付灵石原路退回' : '已转为独享单，已进入接单大厅', 'success');
      onDone();
    } catch (e) {
      toast(messageOf(e, '操作失败，请重试'), 'error');
    } finally {
      setBusy(false);
      onClose();
    }
  };
  return kind === 'leave' ? (
    <ConfirmDialog
      open
      title="退出这个拼单？"
      description="退出后你在本单已支付的灵石会原路退回，名额重新放回拼单池。"
      confirmText="确认退出"
      cancelText="再想想"
      tone="danger"
      busy={busy}
      onConfirm={() => void run()}
      onCancel={busy ? () => {} : onClose}
    />
  ) : (
    <ConfirmDialog
      open
      title="补差价转独享？"
      description={`转独享后其他拼友全额退款、本单不再等成团，补差价 ${convertDifference(group)} 灵石后进入接单大厅由陪玩先抢先得。`}
      confirmText="确认补差价"
      cancelText="再想想"
      busy={busy}
      onConfirm={() => void run()}
      onCancel={busy ? () => {} : onClose}
    />
  );
}
