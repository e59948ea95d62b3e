// The support center: conversations with the platform's support (live through the support
// socket) and the after-sales requests, with the request dialog and the escalation to a case.
// Opened for an order it goes straight to the after-sales tab with the request dialog.

import { useCallback, useEffect, useRef, useState } from 'react';
import { requestLogin, openUrl } from '../../generated/commands';
import { useShell, type PageProps, type SupportParams } from '../../platform';
import { formatYuanFromCents, resolveUrl } from '../../shared/format';
import { HttpError } from '../../shared/http';
import { compressImage, IMAGE_PRESETS } from '../../shared/list';
import { useLatest, useLoad } from '../../shared/load';
import { apiOrigin } from '../../shared/session';
import { useApp } from '../../shared/store';
import { isEnterSubmit } from '../../shared/ui';
import { createArbitration } from '../arbitration';
import { AfterSalesDialog } from './AfterSalesDialog';
import {
  listAfterSales,
  listConversations,
  loadMessages,
  lockLabel,
  markRead,
  messageImage,
  sendMessage,
  startConversation,
  listTime,
  type AfterSalesRequest,
  type SupportConversation,
  type SupportMessage,
} from './api';
import { announceUnread } from './unread';
import { supportSocket } from './supportSocket';
import './support.css';

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);
const CATEGORY: Record<string, string> = { consult: '咨询', after_sales: '售后', report: '举报' };
export const QUICK_QUESTIONS: ReadonlyArray<[string, string]> = [
  ['如何充值', '如何充值灵石？'],
  ['订单售后', '订单售后怎么申请？'],
  ['退款规则', '退款规则是什么？'],
  ['投诉陪玩', '我要投诉陪玩'],
  ['拼单问题', '拼单多久能凑齐？'],
  ['联系人工', '转人工'],
];
export const AS_STATUS: Record<string, string> = {
  pending: '待审核',
  processing: '处理中',
  resolved: '已处理',
  rejected: '已驳回',
};
export const REFUND_STATUS: Record<string, string> = {
  paid: '未退款',
  refunding: '退款中',
  refunded: '已退款',
  unpaid: '未支付',
};
const AS_FILTERS: ReadonlyArray<[string, string]> = [
  ['all', '全部'],
  ['pending', '待审核'],
  ['processing', '处理中'],
  ['resolved', '已处理'],
  ['rejected', '已驳回'],
];
const AS_PAGE = 10;

/** Merges messages by id, sorted by id. */
export function mergeMessages(a: SupportMessage[], b: SupportMessage[]): SupportMessage[] {
  const byId = new Map<number, SupportMessage>();
  for (const m of [...a, ...b]) if (m && m.id !== undefined) byId.set(Number(m.id), m);
  return [...byId.values()].sort((x, y) => Number(x.id) - Number(y.id));
}

const picture = (src: string) => resolveUrl(src, apiOrigin()) ?? src;
function openPicture(src: string): void {
  try {
    const u = new URL(src);
    if (u.protocol === 'http:' || u.protocol === 'https:') openUrl({ url: u.href }).catch(() => {});
  } catch {
    /* data: and unparsable pictures stay in the page */
  }
}

export default function SupportPage({ params }: PageProps<SupportParams>) {
  const shell = useShell();
  const signedIn = useApp((s) => s.auth.isLoggedIn);
  const arbitrationOn = useApp((s) => s.features.arbitration);
  const storeToast = useApp((s) => s.actions.ui.showToast);
  const showToast = useCallback(
    (message: string, type: 'success' | 'error' | 'info' = 'info') => storeToast({ message, type }),
    [storeToast],
  );
  const initialOrder = useRef(params.order?.id && params.order.id > 0 ? params.order.id : null);

  const [tab, setTab] = useState<'conversations' | 'after_sales'>(
    initialOrder.current ? 'after_sales' : 'conversations',
  );
  const [conversations, setConversations] = useState<SupportConversation[]>([]);
  const [convLoading, setConvLoading] = useState(false);
  const [selected, setSelected] = useState<number | null>(null);
  const selectedRef = useRef<number | null>(null);
  selectedRef.current = selected;
  const [messages, setMessages] = useState<SupportMessage[]>([]);
  const [msgLoading, setMsgLoading] = useState(false);
  const messageLoads = useLatest<SupportMessage[]>();
  const conversationLoads = useLatest<SupportConversation[]>();
  const afterSalesLoads = useLatest<Awaited<ReturnType<typeof listAfterSales>>>();
  const [afterSalesById, setAfterSalesById] = useState<Record<number, AfterSalesRequest>>({});
  const [focusRequest, setFocusRequest] = useState<number | null>(null);
  const [text, setText] = useState('');
  const [image, setImage] = useState('');
  const [sending, setSending] = useState(false);
  const [notice, setNotice] = useState(true);
  const listEnd = useRef<HTMLDivElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const setList = useCallback((fn: (prev: SupportConversation[]) => SupportConversation[]) => {
    setConversations((prev) => {
      const next = fn(prev);
      queueMicrotask(() => announceUnread(next));
      return next;
    });
  }, []);

  const read = useCallback(
    (id: number) => {
      markRead(id).then(
        () => setList((prev) => prev.map((c) => (c.id === id ? { ...c, unread_user: 0 } : c))),
        () => {},
      );
    },
    [setList],
  );

  // The conversation list, the after-sales cards' lookup and the socket.
  useEffect(() => {
    if (!signedIn) return;
    setConvLoading(true);
    void conversationLoads.run(
      listConversations,
      (list) => {
        setConvLoading(false);
        setList(() => list);
        setSelected((cur) => (cur !== null && list.some((c) => c.id === cur) ? cur : (list[0]?.id ?? null)));
      },
      () => {
        setConvLoading(false);
        showToast('加载会话失败', 'error');
      },
    );
    void afterSalesLoads.run(
      () => listAfterSales('', 1, 50),
      (r) => setAfterSalesById(Object.fromEntries(r.items.map((a) => [a.id, a]))),
    );
    // The socket's events stop with the effect.
    let live = true;
    const close = supportSocket(
      (event) => {
        if (!live) return;
        if (event['type'] === 'conversation_updated') {
          const c = event['conversation'] as SupportConversation | undefined;
          if (!c || typeof c.id !== 'number') return;
          const isSelected = selectedRef.current === c.id;
          setList((prev) => {
            const merged = isSelected ? { ...c, unread_user: 0 } : c;
            return prev.some((x) => x.id === c.id)
              ? prev.map((x) => (x.id === c.id ? { ...x, ...merged } : x))
              : [merged, ...prev];
          });
          if (isSelected) read(c.id);
          return;
        }
        const m = event['message'] as SupportMessage | undefined;
        if (!m || typeof m.conversation_id !== 'number') return;
        const isSelected = selectedRef.current === m.conversation_id;
        setList((prev) =>
          prev.map((c) =>
            c.id === m.conversation_id
              ? {
                  ...c,
                  last_message: m.content ?? c.last_message,
                  updated_at: m.created_at ?? c.updated_at,
                  unread_user: isSelected ? c.unread_user : Math.max(0, Number(c.unread_user) || 0) + 1,
                }
              : c,
          ),
        );
        if (isSelected) {
          setMessages((prev) => mergeMessages(prev, [m]));
          read(m.conversation_id);
        }
      },
      () => {},
    );
    return () => {
      conversationLoads.cancel();
      afterSalesLoads.cancel();
      live = false;
      close();
    };
  }, [signedIn, setList, showToast, read, conversationLoads, afterSalesLoads]);

  // Selecting a conversation loads its messages, merged with those that arrived meanwhile, and
  // marks it read; both requests go out together.
  useEffect(() => {
    setMessages([]);
    if (selected === null) return;
    setMsgLoading(true);
    read(selected);
    void messageLoads.run(
      () => loadMessages(selected),
      (list) => {
        if (selectedRef.current !== selected) return;
        setMsgLoading(false);
        setMessages((prev) =>
          mergeMessages(
            list,
            prev.filter((m) => m.conversation_id === selected),
          ),
        );
      },
      () => {
        setMsgLoading(false);
        showToast('加载消息失败', 'error');
      },
    );
    return () => messageLoads.cancel();
  }, [selected, read, showToast, messageLoads]);

  useEffect(() => {
    listEnd.current?.scrollIntoView?.({ block: 'end' });
  }, [messages]);

  if (!signedIn) {
    return (
      <div className="sup-page sup-signed-out" data-testid="support-page">
        <i className="fas fa-lock" aria-hidden="true" />
        <p>登录后即可使用客服中心</p>
        <button type="button" className="sup-btn primary" onClick={() => void requestLogin().catch(() => {})}>
          去登录
        </button>
      </div>
    );
  }

  const current = conversations.find((c) => c.id === selected) ?? null;
  const closed = current?.status === 'closed';
  const agent = lockLabel(current);

  const send = async (override?: string) => {
    const content = (override ?? text).trim();
    const pic = override === undefined ? image : '';
    if ((!content && !pic) || sending || closed) return;
    const body = { content: content || '图片消息', ...(pic ? { image_base64: pic } : {}) };
    setSending(true);
    try {
      if (selected !== null) {
        const m = await sendMessage(selected, body);
        const extra = m?.auto_reply ? [m.auto_reply] : [];
        if (selectedRef.current === selected) setMessages((prev) => mergeMessages(prev, [m, ...extra]));
        const last = extra[0] ?? m;
        setList((prev) =>
          prev.map((c) =>
            c.id === selected
              ? { ...c, last_message: last.content ?? c.last_message, updated_at: last.created_at ?? c.updated_at }
              : c,
          ),
        );
      } else {
        const r = await startConversation(body);
        const conv = r.conversation;
        setList((prev) => [conv, ...prev.filter((c) => c.id !== conv.id)]);
        selectedRef.current = conv.id;
        setSelected(conv.id);
        setMessages(mergeMessages([r.message], r.auto_reply ? [r.auto_reply] : []));
      }
      if (override === undefined) {
        setText('');
        setImage('');
      }
    } catch (e) {
      showToast(messageOf(e, '发送失败'), 'error');
    } finally {
      setSending(false);
    }
  };

  const pickImage = async (files: FileList | null) => {
    const f = files?.[0];
    if (fileInput.current) fileInput.current.value = '';
    if (!f) return;
    try {
      setImage(await compressImage(f, ...IMAGE_PRESETS.support));
    } catch {
      showToast('处理图片失败', 'error');
    }
  };

  const openRequest = (id: number | null | undefined) => {
    if (!id) return;
    setFocusRequest(id);
    setTab('after_sales');
  };

  return (
    <div className="sup-page" data-testid="support-page">
      <div className="sup-tabs" role="tablist">
        <button
          type="button"
          role="tab"
          aria-selected={tab === 'conversations'}
          className={tab === 'conversations' ? 'on' : ''}
          onClick={() => setTab('conversations')}
        >
          会话
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={tab === 'after_sales'}
          className={tab === 'after_sales' ? 'on' : ''}
          onClick={() => setTab('after_sales')}
        >
          售后单
        </button>
      </div>
      {tab === 'conversations' ? (
        <div className="sup-body">
          <aside className="sup-list">
            <header>
              <div>
                <h3>我的会话</h3>
                <small>历史记录可随时查看</small>
              </div>
              <button
                type="button"
                className="sup-btn"
                aria-label="新建会话"
                title="新建会话"
                onClick={() => setSelected(null)}
              >
                +
              </button>
            </header>
            {convLoading && conversations.length === 0 ? (
              <p className="sup-muted"> 加载中</p>
            ) : conversations.length === 0 ? (
              <p className="sup-muted">暂无会话，点右上角开始咨询</p>
            ) : (
              <ul>
                {conversations.map((c) => (
                  <li key={c.id}>
                    <button
                      type="button"
                      className={`sup-conv${c.id === selected ? ' on' : ''}`}
                      data-testid="sup-conv"
                      data-conv={c.id}
                      onClick={() => setSelected(c.id)}
                    >
                      <span className="sup-conv-title">
                        {c.title || `会话 #${c.id}`}
                        {(c.unread_user ?? 0) > 0 && (
                          <span className="sup-badge" data-testid="sup-conv-unread">
                            {(c.unread_user ?? 0) > 99 ? '99+' : c.unread_user}
                          </span>
                        )}
                      </span>
                      <span className="sup-conv-meta">
                        {CATEGORY[c.category ?? ''] ?? '咨询'}
                        {c.status === 'closed' && <em>已关闭</em>}
                        <time>{listTime(c.updated_at)}</time>
                      </span>
                      <span className="sup-conv-last">{c.last_message || '暂无消息'}</span>
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </aside>
          <section className="sup-pane" data-testid="sup-pane">
            <header className="sup-pane-head">
              <img src="/logo.png" alt="客" className="sup-avatar" />
              <div>
                <b>平台客服</b> <span className="sup-tag">客服</span>
                <small data-testid="sup-status">
                  {closed ? '会话已关闭' : agent ? `${agent} 为您服务` : '在线 · 平均 1 分钟内回复'}
                </small>
              </div>
              <button
                type="button"
                className="sup-btn"
                disabled={sending || closed}
                onClick={() => void send('转人工')}
              >
                转人工
              </button>
              <button
                type="button"
                className="sup-x"
                aria-label="关闭客服中心"
                onClick={() => shell.navigate('overview')}
              >
                ×
              </button>
            </header>
            {notice && (
              <div className="sup-notice">
                官方客服不会索要密码、验证码或银行卡信息，也不会要求脱离平台交易；遇到异常可直接举报。
                <button type="button" aria-label="关闭提示" onClick={() => setNotice(false)}>
                  ×
                </button>
              </div>
            )}
            <div className="sup-msgs" data-testid="sup-msgs">
              {msgLoading && messages.length === 0 ? (
                <p className="sup-muted"> 加载消息</p>
              ) : messages.length === 0 ? (
                <div className="sup-empty">
                  <p>暂无消息，描述你的问题即可开始</p>
                  <small>请勿脱离平台交易，官方客服不会索要密码或验证码。</small>
                </div>
              ) : (
                messages.map((m) => (
                  <Bubble
                    key={m.id}
                    m={m}
                    request={m.ref_id ? afterSalesById[m.ref_id] : undefined}
                    onOpenRequest={() => openRequest(m.ref_id)}
                  />
                ))
              )}
              <div ref={listEnd} />
            </div>
            <footer className="sup-compose">
              <div className="sup-quick">
                {QUICK_QUESTIONS.map(([label, q]) => (
                  <button
                    type="button"
                    key={label}
                    className="sup-chip"
                    disabled={sending || closed}
                    onClick={() => void send(q)}
                  >
                    {label}
                  </button>
                ))}
              </div>
              {closed && <p className="sup-muted">历史会话不可继续发送，请点左侧“新建会话”发起咨询。</p>}
              {image && (
                <div className="sup-preview">
                  <img src={image} alt="已选择图片" />
                  <button type="button" aria-label="移除图片" onClick={() => setImage('')}>
                    ×
                  </button>
                </div>
              )}
              <div className="sup-input">
                <label className="sup-btn" aria-label="图片">
                  <i className="fas fa-image" aria-hidden="true" />
                  <input
                    ref={fileInput}
                    type="file"
                    accept="image/*"
                    hidden
                    disabled={closed}
                    data-testid="sup-image"
                    onChange={(e) => void pickImage(e.target.files)}
                  />
                </label>
                <textarea
                  data-testid="sup-text"
                  value={text}
                  disabled={closed}
                  placeholder={closed ? '会话已关闭' : '请描述你遇到的问题，按 Enter 发送'}
                  onChange={(e) => setText(e.target.value)}
                  onKeyDown={(e) => {
                    if (isEnterSubmit(e)) {
                      e.preventDefault();
                      void send();
                    }
                  }}
                />
                <button
                  type="button"
                  className="sup-btn primary"
                  disabled={sending || closed || (!text.trim() && !image)}
                  onClick={() => void send()}
                >
                  {sending ? '发送中' : '发送'}
                </button>
              </div>
            </footer>
          </section>
        </div>
      ) : (
        <AfterSalesTab
          initialOrder={initialOrder.current}
          onOrderUsed={() => (initialOrder.current = null)}
          focus={focusRequest}
          arbitrationOn={arbitrationOn}
          showToast={showToast}
          onContact={() => setTab('conversations')}
          onArbitration={() => {
            window.location.hash = '#/arbitration';
          }}
        />
      )}
    </div>
  );
}

function Bubble({
  m,
  request,
  onOpenRequest,
}: {
  m: SupportMessage;
  request?: AfterSalesRequest;
  onOpenRequest(): void;
}) {
  const mine = m.sender === 'user';
  const pic = messageImage(m);
  const who = mine ? '我' : m.sender_admin_id || m.sender_employee_no ? '人工客服' : '智能客服';
  if (m.kind === 'after_sales') {
    return (
      <div className={`sup-bubble-row${mine ? ' mine' : ''}`} data-testid="sup-msg">
        <button type="button" className="sup-as-card" data-testid="sup-as-card" onClick={onOpenRequest}>
          <b>售后单 · 订单 #{request?.order_id ?? ''}</b>
          <span>金额 ¥{formatYuanFromCents(request?.order?.total_price ?? 0)}</span>
          <span>审核状态 {request ? (AS_STATUS[request.status ?? ''] ?? request.status) : '查看详情'}</span>
          <span>
            资金状态 {request?.refund_status ? (REFUND_STATUS[request.refund_status] ?? request.refund_status) : '-'}
          </span>
          <span>{request?.reason || m.content || '售后申请'}</span>
        </button>
      </div>
    );
  }
  return (
    <div className={`sup-bubble-row${mine ? ' mine' : ''}`} data-testid="sup-msg" data-sender={m.sender}>
      <small>
        {who} · {listTime(m.created_at)}
      </small>
      <div className="sup-bubble">
        {pic && (
          <button type="button" className="sup-pic" onClick={() => openPicture(picture(pic))}>
            <img src={picture(pic)} alt="图片" />
          </button>
        )}
        {!(pic && m.content === '图片消息') && m.content && <p>{m.content}</p>}
      </div>
    </div>
  );
}

interface AfterSalesTabProps {
  initialOrder: number | null;
  onOrderUsed(): void;
  focus: number | null;
  arbitrationOn: boolean;
  showToast(message: string, type?: 'success' | 'error' | 'info'): void;
  onContact(): void;
  onArbitration(): void;
}

function AfterSalesTab({
  initialOrder,
  onOrderUsed,
  focus,
  arbitrationOn,
  showToast,
  onContact,
  onArbitration,
}: AfterSalesTabProps) {
  const [filter, setFilter] = useState('all');
  const [page, setPage] = useState(1);
  const list = useLoad(() => listAfterSales(filter === 'all' ? '' : filter, page, AS_PAGE), [filter, page], {
    items: [] as AfterSalesRequest[],
    total: 0,
  });
  const { items, total } = list.data;
  const { loading } = list;
  const error = list.failed ? messageOf(list.error, '加载售后单失败') : '';
  const load = list.reload;
  const [openId, setOpenId] = useState<number | null>(focus);
  const [dialogOrder, setDialogOrder] = useState<number | null | undefined>(initialOrder ?? undefined);
  const [escalating, setEscalating] = useState<number | null>(null);
  useEffect(() => setOpenId(focus), [focus]);
  useEffect(() => {
    if (initialOrder) onOrderUsed();
  }, [initialOrder, onOrderUsed]);

  const escalate = async (a: AfterSalesRequest) => {
    if (!arbitrationOn) {
      onContact();
      return;
    }
    setEscalating(a.order_id);
    try {
      await createArbitration(a.order_id, '', 'applicant');
      showToast('仲裁申请已提交', 'success');
      onArbitration();
    } catch (e) {
      showToast(
        e instanceof HttpError && e.status === 409 ? '该订单已有仲裁案件' : messageOf(e, '申请仲裁失败'),
        'error',
      );
    } finally {
      setEscalating(null);
    }
  };

  const pages = Math.max(1, Math.ceil(total / AS_PAGE));
  return (
    <div className="sup-as" data-testid="sup-after-sales">
      <div className="sup-as-top">
        {AS_FILTERS.map(([key, label]) => (
          <button
            type="button"
            key={key}
            className={`sup-chip${filter === key ? ' on' : ''}`}
            aria-pressed={filter === key}
            onClick={() => {
              setFilter(key);
              setPage(1);
            }}
          >
            {label}
          </button>
        ))}
        <button type="button" className="sup-btn primary" onClick={() => setDialogOrder(null)}>
          申请售后
        </button>
      </div>
      {error ? (
        <p className="sup-error">
          {error}{' '}
          <button type="button" className="sup-btn" onClick={() => void load()}>
            重试
          </button>
        </p>
      ) : loading && items.length === 0 ? (
        <p className="sup-muted"> 加载售后单</p>
      ) : items.length === 0 ? (
        <p className="sup-muted">暂无售后单，可从订单卡申请售后</p>
      ) : (
        <ul className="sup-as-list">
          {items.map((a) => (
            <li
              key={a.id}
              className={`sup-as-item${openId === a.id ? ' on' : ''}`}
              data-testid="sup-as-item"
              data-request={a.id}
            >
              <button type="button" className="sup-as-head" onClick={() => setOpenId(openId === a.id ? null : a.id)}>
                <b>售后单 #{a.id}</b>
                <span>订单 #{a.order_id}</span>
                <span className="sup-tag">{AS_STATUS[a.status ?? ''] ?? a.status}</span>
                <span className="sup-tag">{REFUND_STATUS[a.refund_status ?? ''] ?? a.refund_status ?? '-'}</span>
                <span>{a.order?.game ?? ''}</span>
                <span>¥{formatYuanFromCents(a.order?.total_price ?? 0)}</span>
                <time>{listTime(a.created_at) || '-'}</time>
                <span className="sup-muted">{a.reason}</span>
              </button>
              {openId === a.id && (
                <div className="sup-as-detail">
                  <p>审核状态：{AS_STATUS[a.status ?? ''] ?? a.status}</p>
                  <p>资金状态：{REFUND_STATUS[a.refund_status ?? ''] ?? a.refund_status ?? '-'}</p>
                  <p>售后说明：{a.reason}</p>
                  {a.status === 'resolved' && <p>处理结果：{a.resolution}</p>}
                  <p>处理时间：{listTime(a.resolved_at) || '-'}</p>
                </div>
              )}
              <button
                type="button"
                className="sup-btn"
                disabled={escalating === a.order_id}
                onClick={() => void escalate(a)}
              >
                {arbitrationOn ? (escalating === a.order_id ? '申请中…' : '申请仲裁') : '联系客服'}
              </button>
            </li>
          ))}
        </ul>
      )}
      {pages > 1 && (
        <div className="sup-pager">
          <button type="button" className="sup-btn" disabled={page <= 1} onClick={() => setPage(page - 1)}>
            上一页
          </button>
          <span>
            {page} / {pages}
          </span>
          <button type="button" className="sup-btn" disabled={page >= pages} onClick={() => setPage(page + 1)}>
            下一页
          </button>
        </div>
      )}
      <AfterSalesDialog
        open={dialogOrder !== undefined}
        orderId={dialogOrder ?? null}
        onClose={() => setDialogOrder(undefined)}
        onFiled={() => {
          setDialogOrder(undefined);
          setFilter('all');
          setPage(1);
          void load();
        }}
        showToast={showToast}
      />
    </div>
  );
}
