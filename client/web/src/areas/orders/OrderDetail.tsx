// The customer's order detail "订单详情": rows, the transfer entry, the voice-room editor, the
// service timer (customer role), the service result, cancel / confirm / review, and the order chat
// (history, then the order socket; one message per id; pictures as data URLs up to 5 MiB).

import { useCallback, useEffect, useRef, useState } from 'react';
import { Avatar } from '../../shared/boot';
import { formatFullTime, formatOrderAmount, orderDisplayId, resolveUrl } from '../../shared/format';
import { readFileAsDataUrl, STONE_ICON } from '../../shared/list';
import { useLatest } from '../../shared/load';
import { apiOrigin, getToken } from '../../shared/session';
import { useApp } from '../../shared/store';
import { isEnterSubmit } from '../../shared/ui';
import {
  freeOrderBadge,
  guaranteeOrderText,
  hasMarkup,
  isGroupTaken,
  isTerminal,
  isUnpaid,
  marketApi,
  markupBadge,
  openExternal,
  safeExternalUrl,
  statusDetailLabel,
  transferRefusalText,
  transferSecondsLeft,
  formatMinSec,
  VOICE_ROOM_PLATFORMS,
  voiceRoomLabel,
  type ChatMessage,
  type Order,
} from '../market';
import { canReview, liveUsedSeconds, longClock, ReviewDialog, ServiceTimerPanel } from '../work';
import { InfoRows, messageOf, OrdersModal } from './Modal';
import { CancelFlow, TransferDialog } from './OrderDialogs';
import { chatMessageFor, subscribeOrderSocket } from './orderSocket';
import { mergeMessages, mergeOne, pictureRefusal, revieweeLabel } from './rules';

type Toast = (message: string, type?: 'success' | 'error' | 'info') => void;

const STATUS_COLOR: Readonly<Record<string, string>> = Object.freeze({
  pending_payment: 'warning',
  to_confirm: 'warning',
  pending: 'info',
  in_progress: 'success',
  settled: 'muted',
  completed: 'muted',
  transferred: 'muted',
  cancelled: 'error',
  refunded: 'error',
  disputed: 'orange',
});
const unitOf = (o: Order) => (o.price_type === 'duration' ? '小时' : '局');
const DONE = new Set(['settled', 'completed']);

export interface OrderDetailProps {
  order: Order;
  onClose(): void;
  onChanged(order: Order): void;
  onTransferred?(reply: { from_order: Order; order: Order }): void;
  onReviewed?(order: Order): void;
  toast: Toast;
}

export function OrderDetail({ order: given, onClose, onChanged, onTransferred, onReviewed, toast }: OrderDetailProps) {
  const [order, setOrder] = useState<Order>(given);
  const [busy, setBusy] = useState(false);
  const [editing, setEditing] = useState(false);
  const [transfer, setTransfer] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const [reviewing, setReviewing] = useState(false);
  const [now, setNow] = useState(() => Date.now());

  const changed = useCallback(
    (o: Order) => {
      setOrder((cur) => ({ ...cur, ...o }));
      onChanged(o);
    },
    [onChanged],
  );

  // A pushed copy of this order (the store's order map, as the list follows it) updates the detail.
  const pushed: Order | undefined = useApp((s) => s.workbench.orders[String(given.id)]);
  const seenPush = useRef(pushed);
  useEffect(() => {
    if (!pushed || pushed === seenPush.current) return;
    seenPush.current = pushed;
    setOrder((cur) => mergeOne(cur, pushed));
  }, [pushed]);

  const ticking =
    !!order.transfer?.can_transfer ||
    (!isTerminal(order) && order['service_status'] === 'running' && !!order['service_last_started_at']);
  useEffect(() => {
    if (!ticking) return;
    const t = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(t);
  }, [ticking]);

  const confirm = async () => {
    setBusy(true);
    try {
      changed(await marketApi.confirmOrder(order.id));
      toast('已确认结单 · 费用已结算给陪玩，7 天内可评价 / 申请售后', 'success');
    } catch (e) {
      toast(messageOf(e, '确认失败'), 'error');
    } finally {
      setBusy(false);
    }
  };

  const cp = order.counterparty;
  const partner = (cp?.nickname ?? '').trim() || ((order.partner_id ?? 0) > 0 ? `VQ-${order.partner_id}` : '');
  const used = liveUsedSeconds(order, now);
  const guarantee = order.price_type === 'guarantee';
  const stone = order.pay_currency === 'stone';
  const rows: Array<[string, React.ReactNode]> = [
    ['订单号', orderDisplayId(order)],
    [
      '状态',
      <span key="s" className={`ord-st ${STATUS_COLOR[order.status ?? ''] ?? 'muted'}`} data-testid="detail-status">
        {statusDetailLabel(order.status)}
      </span>,
    ],
    ['游戏', order.game ?? ''],
  ];
  if (guarantee) rows.push(['保底', `${guaranteeOrderText(order)} 哈夫币`]);
  else {
    rows.push(['时长', `×${order.quantity ?? 0}${unitOf(order)}`]);
    rows.push([
      '单价',
      stone
        ? `${Math.round((order.stones_amount ?? 0) / Math.max(1, order.quantity ?? 0))} 灵石 / ${unitOf(order)}`
        : `¥${((order.unit_price ?? 0) / 100).toFixed(2)} / ${unitOf(order)}`,
    ]);
  }
  rows.push([
    '金额',
    <span key="a">
      -<img src={STONE_ICON} alt="" className="mord-stone" /> {formatOrderAmount(order)}
    </span>,
  ]);
  rows.push(['下单人', '我']);
  if (cp) rows.push(['接单人', partner || '—']);
  if (hasMarkup(order)) rows.push(['客户加价', markupBadge(order)]);
  if ((order.refunded_amount ?? 0) > 0) rows.push(['免单', freeOrderBadge(order)]);
  rows.push(['下单时间', formatFullTime(order.created_at)]);
  if (used > 0 || order['service_status'] === 'running') rows.push(['陪玩已开启时长', longClock(used)]);
  if (DONE.has(order.status ?? '')) rows.push(['我的评价', order.has_reviewed ? '已评价' : '待评价']);
  rows.push([
    '语音房',
    <span key="r" className="ord-room">
      {order.voice_room_url ? (
        <>
          {voiceRoomLabel(order.voice_room_platform)}{' '}
          {safeExternalUrl(order.voice_room_url) ? (
            <a
              href={safeExternalUrl(order.voice_room_url) ?? undefined}
              data-testid="room-link"
              onClick={(e) => {
                e.preventDefault();
                openExternal(order.voice_room_url ?? '');
              }}
            >
              {order.voice_room_url}
            </a>
          ) : (
            <span data-testid="room-text">{order.voice_room_url}</span>
          )}
        </>
      ) : (
        '未设置'
      )}
      {!isTerminal(order) ? (
        <button type="button" className="ord-link" onClick={() => setEditing(true)}>
          {order.voice_room_url ? '修改' : '设置'}
        </button>
      ) : null}
    </span>,
  ]);
  if (order.cancel_reason) rows.push(['取消/拒绝原因', order.cancel_reason]);
  if (order.pay_status === 'refunding') rows.push(['退款', '退款处理中']);
  else if (order.pay_status === 'refunded')
    rows.push([
      '退款',
      stone || (order.stones_amount ?? 0) > 0
        ? `已退还 ${order.refunded_amount || order.stones_amount || 0} 灵石`
        : '已退款',
    ]);

  const showTimer =
    !guarantee &&
    (order.status === 'in_progress' ||
      order.status === 'to_confirm' ||
      (Number(order['service_total_seconds']) || 0) > 0);
  const showResult =
    guarantee &&
    ((order.result_goods_wan ?? 0) > 0 || ['to_confirm', 'settled', 'completed'].includes(order.status ?? ''));

  return (
    <OrdersModal
      title="订单详情"
      subtitle="订单完成后 7 天内可以评价，也可以申请售后。"
      busy={busy}
      onClose={onClose}
      testId="order-detail"
      wide
    >
      <div className="ord-detail">
        <div className="ord-detail-main">
          <div className="ord-partner">
            {cp?.avatar_url ? (
              <Avatar value={cp.avatar_url} alt="" style={{ width: 40, height: 40 }} />
            ) : (
              <span className="ord-face">{(cp?.nickname ?? '').trim().slice(0, 1) || '陪'}</span>
            )}
            <span>接单人 {partner || '待接单'}</span>
          </div>
          <InfoRows rows={rows} />
          {editing ? (
            <VoiceRoomEditor order={order} onClose={() => setEditing(false)} onSaved={changed} toast={toast} />
          ) : null}
          {showTimer ? <ServiceTimerPanel order={order} role="customer" onChanged={changed} /> : null}
          {showResult ? (
            <div className="ord-result">
              服务结果：{(order.result_goods_wan ?? 0) > 0 ? `实际带出 ${order.result_goods_wan} 万哈夫币` : '待回填'}
            </div>
          ) : null}
          {order.transfer?.can_transfer ? (
            <div className="ord-transfer" data-testid="detail-transfer">
              10 分钟内可换人 · 剩余 {formatMinSec(transferSecondsLeft(order, now))}
              <button type="button" className="ui-btn ui-btn-ghost" onClick={() => setTransfer(true)}>
                转单
              </button>
            </div>
          ) : order.status === 'in_progress' && order.transfer?.block_reason ? (
            <div className="ord-transfer muted">{transferRefusalText(order.transfer.block_reason)}</div>
          ) : null}
          <div className="ord-actions">
            {isUnpaid(order) && !isGroupTaken(order) ? (
              <button
                type="button"
                className="ui-btn ui-btn-danger"
                disabled={busy}
                onClick={() => setCancelling(true)}
              >
                取消订单
              </button>
            ) : null}
            {order.status === 'to_confirm' ? (
              <button type="button" className="ui-btn ui-btn-primary" disabled={busy} onClick={() => void confirm()}>
                确认完成
              </button>
            ) : null}
            {DONE.has(order.status ?? '') && canReview(order, now) ? (
              <button type="button" className="ui-btn ui-btn-primary" onClick={() => setReviewing(true)}>
                评价
              </button>
            ) : null}
          </div>
        </div>
        <OrderChat order={order} toast={toast} />
      </div>
      {transfer ? (
        <TransferDialog
          order={order}
          toast={toast}
          onClose={() => setTransfer(false)}
          onTransferred={(r) => {
            if (r?.from_order) changed(r.from_order);
            onTransferred?.(r);
          }}
        />
      ) : null}
      {cancelling ? (
        <CancelFlow order={order} toast={toast} onClose={() => setCancelling(false)} onDone={changed} />
      ) : null}
      {reviewing ? (
        <ReviewDialog
          orderId={order.id}
          revieweeLabel={revieweeLabel(order)}
          perspective="customer"
          showToast={toast}
          onClose={() => setReviewing(false)}
          onSubmitted={() => {
            setReviewing(false);
            setOrder((o) => ({ ...o, has_reviewed: true }));
            onReviewed?.(order);
          }}
        />
      ) : null}
    </OrdersModal>
  );
}

export const ROOM_LINK_MAX = 500;

function VoiceRoomEditor({
  order,
  onClose,
  onSaved,
  toast,
}: {
  order: Order;
  onClose(): void;
  onSaved(o: Order): void;
  toast: Toast;
}) {
  const known = VOICE_ROOM_PLATFORMS.some((p) => p.key === order.voice_room_platform);
  const [platform, setPlatform] = useState(known ? (order.voice_room_platform as string) : '');
  const [link, setLink] = useState(order.voice_room_url ?? '');
  const [busy, setBusy] = useState(false);
  const save = async (p: string, url: string) => {
    setBusy(true);
    try {
      onSaved(await marketApi.setVoiceRoom(order.id, p, url));
      onClose();
    } catch (e) {
      toast(messageOf(e, '保存失败'), 'error');
    } finally {
      setBusy(false);
    }
  };
  const trimmed = link.trim();
  return (
    <div className="ord-room-editor" data-testid="room-editor">
      <b>设置语音房（打手接单后自行加入）</b>
      <select aria-label="平台" value={platform} onChange={(e) => setPlatform(e.target.value)}>
        <option value="">平台</option>
        {VOICE_ROOM_PLATFORMS.map((p) => (
          <option key={p.key} value={p.key}>
            {p.label}
          </option>
        ))}
      </select>
      <input
        aria-label="语音房链接"
        value={link}
        maxLength={ROOM_LINK_MAX}
        placeholder="例如 https://kook.top/abcd12"
        onChange={(e) => setLink(e.target.value)}
      />
      <div className="ord-actions">
        {order.voice_room_url ? (
          <button type="button" className="ui-btn ui-btn-ghost" disabled={busy} onClick={() => void save('', '')}>
            清除
          </button>
        ) : null}
        <button type="button" className="ui-btn ui-btn-ghost" disabled={busy} onClick={onClose}>
          取消
        </button>
        <button
          type="button"
          className="ui-btn ui-btn-primary"
          disabled={busy}
          onClick={() => void save(trimmed ? platform || 'other' : '', trimmed)}
        >
          保存
        </button>
      </div>
    </div>
  );
}

/** A picture of the chat: https opens outside; anything else (data, loopback) in the in-page viewer. */
function ChatPicture({ src, onView }: { src: string; onView(src: string): void }) {
  const shown = resolveUrl(src, apiOrigin());
  if (!shown) return null;
  return (
    <button
      type="button"
      className="ord-pic"
      aria-label="查看图片"
      onClick={() => {
        if (!(safeExternalUrl(shown) && openExternal(shown))) onView(shown);
      }}
    >
      <img src={shown} alt="聊天图片" />
    </button>
  );
}

export function OrderChat({ order, toast }: { order: Order; toast: Toast }) {
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const [input, setInput] = useState('');
  const [busy, setBusy] = useState(false);
  const [viewing, setViewing] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const file = useRef<HTMLInputElement>(null);
  const id = order.id;

  const history = useLatest<Awaited<ReturnType<typeof marketApi.chatHistory>>>();
  useEffect(() => {
    void history.run(
      () => marketApi.chatHistory(id),
      (list) => setMessages((m) => mergeMessages(m, list)),
    );
    const off = subscribeOrderSocket((frame) => {
      const m = chatMessageFor(frame, id);
      if (m) setMessages((list) => mergeMessages(list, [m]));
    });
    return () => {
      history.cancel();
      off();
    };
  }, [id, history]);

  useEffect(() => {
    const el = box.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [messages.length]);

  const send = async (body: { content: string } | { image_base64: string }) => {
    setBusy(true);
    try {
      const m = await marketApi.sendChat(id, body);
      if (m && Number.isFinite(m.id)) setMessages((list) => mergeMessages(list, [m]));
      if ('content' in body) setInput('');
    } catch (e) {
      toast(messageOf(e, '发送失败'), 'error');
    } finally {
      setBusy(false);
    }
  };
  const sendText = () => {
    const text = input.trim();
    if (!text || busy) return;
    void send({ content: text });
  };
  const sendPicture = async (f: File | undefined) => {
    if (!f) return;
    const refusal = pictureRefusal(f);
    if (refusal) {
      toast(refusal, 'error');
      return;
    }
    try {
      await send({ image_base64: await readFileAsDataUrl(f) });
    } catch (e) {
      toast(messageOf(e, '读取图片失败'), 'error');
    }
  };
  const nameOf = (m: ChatMessage) =>
    m.sender_role === 'user'
      ? '我'
      : (order.counterparty?.nickname ?? '').trim() || (m.sender_role === 'runner' ? '打手' : '客户');
  const time = (t: string | null | undefined) => {
    const d = t ? new Date(t) : null;
    return d && !Number.isNaN(d.getTime()) ? d.toLocaleTimeString() : '';
  };

  return (
    <section className="ord-chat" data-testid="order-chat" data-socket={getToken() ? 'yes' : 'no'}>
      <h4>订单沟通</h4>
      <div className="ord-chat-list" ref={box}>
        {messages.length === 0 ? <p className="ord-empty">暂无消息</p> : null}
        {messages.map((m) => (
          <div key={m.id} className={`ord-msg${m.sender_role === 'user' ? ' me' : ''}`} data-message={m.id}>
            {m.sender_role !== 'user' ? (
              <Avatar value={order.counterparty?.avatar_url ?? null} alt="" style={{ width: 24, height: 24 }} />
            ) : null}
            <div>
              <small>
                {nameOf(m)} · {time(m.created_at)}
              </small>
              {m.image_url ? <ChatPicture src={m.image_url} onView={setViewing} /> : null}
              {m.content ? <p>{m.content}</p> : null}
            </div>
          </div>
        ))}
      </div>
      <div className="ord-chat-input">
        <button
          type="button"
          className="ord-link"
          title="发送图片"
          aria-label="发送图片"
          disabled={busy}
          onClick={() => file.current?.click()}
        >
          🖼
        </button>
        <input
          ref={file}
          type="file"
          accept="image/*"
          hidden
          data-testid="chat-file"
          onChange={(e) => {
            const f = e.target.files?.[0];
            e.target.value = '';
            void sendPicture(f);
          }}
        />
        <input
          aria-label="输入消息"
          placeholder="输入消息…"
          value={input}
          onChange={(e) => setInput(e.target.value)}
          onKeyDown={(e) => {
            if (isEnterSubmit(e) && !e.shiftKey) {
              e.preventDefault();
              sendText();
            }
          }}
        />
        <button type="button" className="ui-btn ui-btn-primary" disabled={busy || !input.trim()} onClick={sendText}>
          发送
        </button>
      </div>
      {viewing ? (
        <OrdersModal title="查看图片" onClose={() => setViewing(null)} testId="picture-viewer" layer={1600}>
          <img className="ord-viewer" src={viewing} alt="聊天图片" />
        </OrdersModal>
      ) : null}
    </section>
  );
}
