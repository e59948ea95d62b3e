// The messages overlay: the system channels and the private-chat sessions, search, "一键已读",
// the chat view with its composer, and the read-only system channel views. Every loader applies
// only its newest result; results after the overlay closed or after another conversation was
// opened are dropped, and so are sends answered after their conversation was left.

import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { compressImage } from '../../shared/list';
import { useLatest } from '../../shared/load';
import { LAYERS, isEnterSubmit, useModal } from '../../shared/ui';
import { HttpError } from '../../shared/http';
import { useApp, useAppStore } from '../../shared/store';
import { marketApi, openExternal, PlaceOrderDialog, safeExternalUrl, type PartnerProfile } from '../market';
import { Avatar } from '../../shared/boot';
import {
  createChatSession,
  listAnnouncements,
  listChatMessages,
  listChatSessions,
  listNotifications,
  markAllAnnouncementsRead,
  markChatRead,
  markNotificationRead,
  sendChatMessage,
  type ChatSession,
  type PrivateMessage,
} from './api';
import { subscribeChat } from './chatSocket';
import {
  channelOf,
  markReadUpTo,
  mergeMessages,
  settleOptimistic,
  systemItems,
  timeLabel,
  type ChannelKey,
  type SystemItem,
} from './rules';
import './messages.css';

export interface MessagesOverlayProps {
  open: boolean;
  onClose: () => void;
  onOpenSupport: () => void;
}

export const OVERLAY_SYSTEM_SIZE = 50;

export const CHANNELS: ReadonlyArray<{ key: ChannelKey; name: string; preview: string; icon: string }> = [
  { key: 'activity', name: '活动公告', preview: '平台活动与限时福利', icon: 'fa-bullhorn' },
  { key: 'official', name: '官方公告', preview: '平台规则与重要通知', icon: 'fa-shield-halved' },
  { key: 'notice', name: '系统通知', preview: '账户与订单系统提醒', icon: 'fa-bell' },
];

const EMOJI_GROUPS: ReadonlyArray<{ name: string; list: readonly string[] }> = [
  {
    name: '常用表情',
    list: '😀.😃.😄.😁.😆.😅.😂.🤣.🙂.😉.😊.😍.🥰.😘.😋.😜.🤔.🤗.🤭.😐.😴.😢.😭.😤.🥺.😱.😎.🤩.🥳.😇.😡.😪'.split('.'),
  },
  {
    name: '手势与物品',
    list: [
      '👍',
      '👎',
      '👏',
      '🙌',
      '🙏',
      '🤝',
      '💪',
      '✌️',
      '🤞',
      '👋',
      '❤️',
      '🔥',
      '⭐',
      '🎉',
      '🎁',
      '🍀',
      '☕',
      '🍻',
      '🍭',
      '🌙',
      '☀️',
      '⚡',
      '💯',
      '✅',
    ],
  },
];

const ANTI_FRAUD = '请勿向任何人透露验证码或进行站外转账，遇到异常可联系平台客服。';

type LocalSession = ChatSession & { local?: boolean };

type Selection = { kind: 'channel'; key: ChannelKey } | { kind: 'session'; session: ChatSession } | null;

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);
const stamp = () => {
  const d = new Date();
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
};

/** Marks the unread items read: each unread notification, and all announcements once. */
async function markItemsRead(items: readonly SystemItem[]): Promise<void> {
  const unread = items.filter((i) => !i.read);
  const calls: Promise<unknown>[] = unread
    .filter((i) => i.source === 'notification')
    .map((i) => markNotificationRead(i.id));
  if (unread.some((i) => i.source === 'announcement')) calls.push(markAllAnnouncementsRead());
  await Promise.all(calls);
}

export function MessagesOverlay({ open, onClose, onOpenSupport }: MessagesOverlayProps) {
  if (!open) return null;
  return <Overlay onClose={onClose} onOpenSupport={onOpenSupport} />;
}

function Overlay({ onClose, onOpenSupport }: Omit<MessagesOverlayProps, 'open'>) {
  const store = useAppStore();
  const me = useApp((s) => s.auth.user?.id ?? null);
  const byPeer = useApp((s) => s.chat.unreadByPeer);
  const pendingPeer = useApp((s) => s.chat.pendingChatPeer);
  const flags = useApp((s) => s.features);
  const toast = useCallback(
    (message: string, type: 'success' | 'error' = 'error') => store.getState().actions.ui.showToast({ message, type }),
    [store],
  );
  const chat = useCallback(() => store.getState().actions.chat, [store]);

  const [sessions, setSessions] = useState<ChatSession[]>([]);
  const [sessionsLoaded, setSessionsLoaded] = useState(false);
  const [sessionsError, setSessionsError] = useState<string | null>(null);
  const [items, setItems] = useState<SystemItem[]>([]);
  const [systemLoaded, setSystemLoaded] = useState(false);
  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState<Selection>(null);
  const [messages, setMessages] = useState<PrivateMessage[]>([]);
  const [messagesState, setMessagesState] = useState<'idle' | 'loading' | { error: string }>('idle');
  const [profile, setProfile] = useState<PartnerProfile | null>(null);
  const [following, setFollowing] = useState(false);
  const [followBusy, setFollowBusy] = useState(false);
  const [fraudShown, setFraudShown] = useState(true);
  const [working, setWorking] = useState(false);
  const [viewer, setViewer] = useState<string | null>(null);

  const alive = useRef(true);
  // The open conversation's generation: a send answered after it was left changes nothing.
  const conversation = useRef(0);
  const profileLoads = useLatest<PartnerProfile | null>();
  const followLoads = useLatest<boolean>();
  const sessionLoads = useLatest<ChatSession[]>();
  const systemLoads =
    useLatest<[Awaited<ReturnType<typeof listNotifications>>, Awaited<ReturnType<typeof listAnnouncements>>]>();
  const messageLoads = useLatest<PrivateMessage[]>();
  const selectedRef = useRef<Selection>(null);
  selectedRef.current = selected;
  const box = useRef<HTMLDivElement>(null);
  useModal(true, box, { onEscape: () => (viewer ? setViewer(null) : onClose()), escape: true });

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const loadSessions = useCallback(() => {
    void sessionLoads.run(
      () => listChatSessions(),
      (list) => {
        setSessions((prev) => {
          const fetched = new Set(list.map((s) => s.id));
          // Sessions created here that the server does not list yet stay in front.
          return [...prev.filter((s) => (s as LocalSession).local && !fetched.has(s.id)), ...list];
        });
        setSessionsError(null);
        setSessionsLoaded(true);
      },
      (e) => {
        setSessionsError(messageOf(e, '加载会话失败'));
        setSessionsLoaded(true);
      },
    );
  }, [sessionLoads]);

  const loadSystem = useCallback(() => {
    void systemLoads.run(
      () => Promise.all([listNotifications(1, OVERLAY_SYSTEM_SIZE), listAnnouncements(1, OVERLAY_SYSTEM_SIZE)]),
      ([n, a]) => {
        const list = systemItems(n.items, a.items ?? [], { sect: flags.sect, channel: flags.channel });
        setItems(list);
        setSystemLoaded(true);
        chat().setSystemUnread(list.filter((i) => !i.read).length);
      },
      () => {
        setItems([]);
        setSystemLoaded(true);
        toast('加载系统消息失败');
      },
    );
  }, [chat, flags.channel, flags.sect, toast, systemLoads]);

  const loadMessages = useCallback(
    (session: ChatSession) => {
      setMessagesState('loading');
      void messageLoads.run(
        () => listChatMessages(session.id),
        (list) => {
          setMessages(mergeMessages([], list));
          setMessagesState('idle');
        },
        (e) => {
          setMessages([]);
          setMessagesState({ error: messageOf(e, '加载消息失败') });
        },
      );
    },
    [messageLoads],
  );

  useEffect(() => {
    loadSessions();
    loadSystem();
  }, [loadSessions, loadSystem]);

  const openSession = useCallback(
    (session: ChatSession) => {
      ++conversation.current;
      setSelected({ kind: 'session', session });
      setFraudShown(true);
      setProfile(null);
      setFollowing(false);
      chat().setOpenChatSession(session.id);
      chat().clearChatUnread(session.peer_user_id);
      setSessions((list) => list.map((s) => (s.id === session.id ? { ...s, unread_count: 0 } : s)));
      markChatRead(session.id).catch(() => {});
      loadMessages(session);
      void profileLoads.run(() => marketApi.profileOfUser(session.peer_user_id), setProfile);
      void followLoads.run(
        () => marketApi.followStatus(session.peer_user_id).then((r) => !!r?.following),
        setFollowing,
      );
    },
    [chat, loadMessages, profileLoads, followLoads],
  );

  const openChannel = (key: ChannelKey) => {
    ++conversation.current;
    for (const loads of [messageLoads, profileLoads, followLoads]) loads.cancel();
    setSelected({ kind: 'channel', key });
    chat().setOpenChatSession(null);
    const unread = items.filter((i) => channelOf(i) === key && !i.read);
    if (unread.length === 0) return;
    markItemsRead(unread)
      .then(() => {
        if (!alive.current) return;
        const keys = new Set(unread.map((i) => i.key));
        setItems((list) => list.map((i) => (keys.has(i.key) ? { ...i, read: true } : i)));
        const s = store.getState();
        chat().setSystemUnread(Math.max(0, s.chat.systemUnread - unread.length));
      })
      .catch(() => toast('系统消息置读失败'));
  };

  // A pending chat peer opens once the first session list is in.
  useEffect(() => {
    if (!sessionsLoaded || !pendingPeer) return;
    const peer = pendingPeer;
    chat().setPendingChatPeer(null);
    const found = sessions.find((s) => s.peer_user_id === peer.user_id);
    if (found) return openSession(found);
    createChatSession(peer.user_id)
      .then((s) => {
        if (!alive.current) return;
        const session: ChatSession = {
          ...s,
          peer_nickname: s.peer_nickname ?? peer.nickname ?? null,
          peer_avatar_url: s.peer_avatar_url ?? peer.avatar_url ?? null,
        };
        setSessions((list) => [
          { ...session, local: true } as LocalSession,
          ...list.filter((x) => x.id !== session.id),
        ]);
        openSession(session);
      })
      .catch((e: unknown) => toast(messageOf(e, '打开会话失败')));
  }, [sessionsLoaded, pendingPeer, sessions, chat, openSession, toast]);

  // Live events while the overlay is open.
  useEffect(() => {
    const off = subscribeChat(
      (e) => {
        const sel = selectedRef.current;
        const openId = sel?.kind === 'session' ? sel.session.id : null;
        if (e.type === 'chat_read') {
          if (e.session_id === openId && me !== null) setMessages((list) => markReadUpTo(list, me, e.read_at));
          return;
        }
        if (e.session_id === openId) {
          setMessages((list) => mergeMessages(list, [e.message]));
          if (e.message.sender_id !== me) markChatRead(e.session_id).catch(() => {});
        }
        loadSessions();
      },
      () => {
        loadSessions();
        const sel = selectedRef.current;
        if (sel?.kind === 'session') loadMessages(sel.session);
      },
    );
    return off;
  }, [loadMessages, loadSessions, me]);

  const unreadOf = (s: ChatSession) => byPeer[String(s.peer_user_id)] ?? Math.max(0, Number(s.unread_count) || 0);
  const channelRows = CHANNELS.map((c) => {
    const own = items.filter((i) => channelOf(i) === c.key);
    const newest = own.at(-1);
    return {
      ...c,
      preview: newest ? `${newest.title}：${newest.content}` : c.preview,
      time: newest ? timeLabel(newest.created_at) : '',
      unread: own.filter((i) => !i.read).length,
    };
  });
  const q = search.trim().toLowerCase();
  const shownChannels = q
    ? channelRows.filter((c) => c.name.toLowerCase().includes(q) || c.preview.toLowerCase().includes(q))
    : channelRows;
  const shownSessions = q
    ? sessions.filter((s) =>
        [s.peer_nickname ?? '', String(s.peer_user_id), s.last_message_preview ?? ''].some((t) =>
          t.toLowerCase().includes(q),
        ),
      )
    : sessions;
  const anyUnread = items.some((i) => !i.read) || sessions.some((s) => unreadOf(s) > 0);

  const readAll = async () => {
    setWorking(true);
    try {
      await Promise.all([
        markItemsRead(items),
        ...sessions.filter((s) => unreadOf(s) > 0).map((s) => markChatRead(s.id)),
      ]);
      if (!alive.current) return;
      setSessions((list) => list.map((s) => ({ ...s, unread_count: 0 })));
      setItems((list) => list.map((i) => ({ ...i, read: true })));
      chat().setChatUnread({});
      chat().setSystemUnread(0);
      toast('已全部标为已读', 'success');
    } catch (e) {
      toast(messageOf(e, '一键已读失败'));
    } finally {
      if (alive.current) setWorking(false);
    }
  };

  const toggleFollow = async (peerId: number) => {
    setFollowBusy(true);
    try {
      if (following) {
        await marketApi.unfollow(peerId);
        setFollowing(false);
        toast('已取消关注', 'success');
      } else {
        try {
          await marketApi.follow(peerId);
        } catch (e) {
          if (!(e instanceof HttpError && e.status === 409)) throw e;
        }
        setFollowing(true);
        toast('已关注', 'success');
      }
    } catch (e) {
      toast(messageOf(e, '操作失败，请重试'));
    } finally {
      setFollowBusy(false);
    }
  };

  const openPicture = (src: string) => {
    const lower = src.toLowerCase();
    if (lower.startsWith('data:') || lower.startsWith('blob:')) setViewer(src);
    else openExternal(src);
  };

  const support = () => onOpenSupport();
  const session = selected?.kind === 'session' ? selected.session : null;
  const channel = selected?.kind === 'channel' ? CHANNELS.find((c) => c.key === selected.key)! : null;

  return (
    <div className="msg-backdrop" style={{ zIndex: LAYERS.DIALOG }}>
      <div
        ref={box}
        className="msg-overlay"
        role="dialog"
        aria-modal="true"
        aria-label="消息中心"
        data-testid="messages-overlay"
      >
        <aside className="msg-list">
          <div className="msg-list-head">
            <input
              type="search"
              placeholder="搜索会话"
              aria-label="搜索会话"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            <button
              type="button"
              className="msg-readall"
              disabled={working || !anyUnread}
              onClick={() => void readAll()}
            >
              {working ? '处理中' : '一键已读'}
            </button>
          </div>
          <ul className="msg-rows" aria-label="会话列表">
            {shownChannels.map((c) => (
              <li key={c.key}>
                <button
                  type="button"
                  className={`msg-row${channel?.key === c.key ? ' msg-row-on' : ''}`}
                  data-channel={c.key}
                  onClick={() => openChannel(c.key)}
                >
                  <i className={`fas ${c.icon}`} aria-hidden="true" />
                  <span className="msg-row-name">{c.name}</span>
                  <span className="msg-row-time">{c.time}</span>
                  <span className="msg-row-preview">{c.preview}</span>
                  {c.unread > 0 ? <span className="msg-row-unread">{c.unread}</span> : null}
                </button>
              </li>
            ))}
            {shownSessions.map((s) => (
              <li key={s.id}>
                <button
                  type="button"
                  className={`msg-row${session?.id === s.id ? ' msg-row-on' : ''}`}
                  data-session={s.id}
                  onClick={() => openSession(s)}
                >
                  <i className="fas fa-user" aria-hidden="true" />
                  <span className="msg-row-name">{s.peer_nickname || `用户#${s.peer_user_id}`}</span>
                  <span className="msg-row-time">{timeLabel(s.last_message_at)}</span>
                  <span className="msg-row-preview">{s.last_message_preview || '暂无消息'}</span>
                  {unreadOf(s) > 0 ? <span className="msg-row-unread">{unreadOf(s)}</span> : null}
                </button>
              </li>
            ))}
          </ul>
          {!sessionsLoaded ? <p className="shell-muted">正在加载会话…</p> : null}
          {sessionsError ? <p className="msg-error">{sessionsError}</p> : null}
          {q && shownChannels.length === 0 && shownSessions.length === 0 ? (
            <p className="shell-muted">没有匹配的会话</p>
          ) : null}
        </aside>

        <section className="msg-chat">
          <button type="button" className="shell-dialog-x msg-close" aria-label="关闭消息中心" onClick={onClose}>
            ✕
          </button>
          {channel ? (
            <ChannelView
              name={channel.name}
              items={items.filter((i) => channelOf(i) === channel.key)}
              loading={!systemLoaded}
              onBack={() => setSelected(null)}
              onSupport={support}
            />
          ) : session ? (
            <>
              <header className="msg-chat-head">
                <button type="button" className="msg-back" aria-label="返回会话列表" onClick={() => setSelected(null)}>
                  ‹
                </button>
                <Avatar
                  value={session.peer_avatar_url}
                  alt=""
                  data-testid="msg-peer-avatar"
                  style={{ width: 32, height: 32 }}
                />
                <strong>{session.peer_nickname || `用户#${session.peer_user_id}`}</strong>
                <span className="msg-sub">在线 · 平均 1 分钟内回复 · 交易请使用平台担保</span>
                <span className="msg-warn-badge">请勿脱离平台交易</span>
                <button
                  type="button"
                  className="msg-follow"
                  disabled={followBusy}
                  onClick={() => void toggleFollow(session.peer_user_id)}
                >
                  {following ? '已关注' : '关注'}
                </button>
              </header>
              {profile ? <OrderButton profile={profile} /> : null}
              {fraudShown ? (
                <div className="msg-fraud" role="note">
                  {ANTI_FRAUD}
                  <button type="button" aria-label="关闭反诈提示" onClick={() => setFraudShown(false)}>
                    ×
                  </button>
                </div>
              ) : null}
              <MessageList
                messages={messages}
                state={messagesState}
                me={me}
                peerName={session.peer_nickname || '对端'}
                onPicture={openPicture}
              />
              <Composer
                key={session.id}
                onSend={(text, image) => {
                  const gen = conversation.current;
                  const optimistic: PrivateMessage = {
                    id: -Date.now(),
                    session_id: session.id,
                    sender_id: me ?? 0,
                    content: text,
                    image_url: image,
                    created_at: stamp(),
                    read_at: null,
                    pending: true,
                  };
                  setMessages((list) => [...list, optimistic]);
                  return sendChatMessage(session.id, text, image).then(
                    (stored) => {
                      if (!alive.current || gen !== conversation.current) return null;
                      setMessages((list) => settleOptimistic(list, optimistic.id, stored));
                      loadSessions();
                      return null;
                    },
                    (e: unknown) => {
                      if (!alive.current || gen !== conversation.current) return null;
                      setMessages((list) => list.filter((m) => m.id !== optimistic.id));
                      return messageOf(e, '发送失败');
                    },
                  );
                }}
                onSupport={support}
              />
            </>
          ) : (
            <div className="msg-none">
              <p>选择左侧会话开始聊天</p>
              <p className="shell-muted">
                反诈提示：官方客服不会索要密码、验证码或银行卡信息，也不会要求你脱离平台转账；遇到异常请立即举报。
              </p>
            </div>
          )}
        </section>
        {viewer ? (
          <div className="msg-viewer" role="dialog" aria-label="聊天图片" onClick={() => setViewer(null)}>
            <img src={viewer} alt="聊天图片" />
          </div>
        ) : null}
      </div>
    </div>
  );
}

/** "立即下单": the place-order dialog over the chat. */
function OrderButton({ profile }: { profile: PartnerProfile }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="msg-order" onClick={() => setOpen(true)}>
        立即下单
      </button>
      {open ? (
        <div onClick={(e) => e.stopPropagation()}>
          <PlaceOrderDialog profile={profile} onClose={() => setOpen(false)} onCreated={() => setOpen(false)} />
        </div>
      ) : null}
    </>
  );
}

function ChannelView({
  name,
  items,
  loading,
  onBack,
  onSupport,
}: {
  name: string;
  items: SystemItem[];
  loading: boolean;
  onBack: () => void;
  onSupport: () => void;
}) {
  return (
    <>
      <header className="msg-chat-head">
        <button type="button" className="msg-back" aria-label="返回会话列表" onClick={onBack}>
          ‹
        </button>
        <strong>{name}</strong>
        <span className="msg-sub">官方账号 · 仅发布消息，不支持回复</span>
      </header>
      <div className="msg-body" data-testid="channel-items">
        {loading ? (
          <p className="shell-muted">正在加载官方消息…</p>
        ) : items.length === 0 ? (
          <div className="msg-empty">
            <p>暂无{name}</p>
            <p className="shell-muted">官方不会索要密码或验证码，也不会要求站外转账。</p>
          </div>
        ) : (
          <>
            {items.map((i) => (
              <article key={i.key} className="msg-sys">
                <div className="msg-sys-title">
                  {i.title} · {timeLabel(i.created_at)}
                </div>
                <div className="msg-sys-content">{i.content}</div>
                {i.linkUrl ? <SystemLink url={i.linkUrl} text={i.linkText || '查看详情'} /> : null}
              </article>
            ))}
            <p className="msg-end">没有更多了</p>
          </>
        )}
      </div>
      <footer className="msg-readonly">
        官方消息为只读内容；如需人工帮助，请前往客服中心。
        <button type="button" onClick={onSupport}>
          联系客服
        </button>
      </footer>
    </>
  );
}

/** An http(s) link opens through the shell's opener; anything else shows as text. */
function SystemLink({ url, text }: { url: string; text: string }) {
  if (!safeExternalUrl(url)) return <span className="msg-link-text">{text}</span>;
  return (
    <button type="button" className="msg-link" onClick={() => openExternal(url)}>
      {text}
    </button>
  );
}

function MessageList({
  messages,
  state,
  me,
  peerName,
  onPicture,
}: {
  messages: PrivateMessage[];
  state: 'idle' | 'loading' | { error: string };
  me: number | null;
  peerName: string;
  onPicture: (src: string) => void;
}) {
  if (state === 'loading') return <div className="msg-body shell-muted">正在加载消息…</div>;
  if (typeof state === 'object') return <div className="msg-body msg-error">{state.error}</div>;
  if (messages.length === 0)
    return (
      <div className="msg-body msg-empty">
        <p>暂无消息，发送第一条消息开始聊天</p>
        <p className="shell-muted">请勿脱离平台交易，平台担保外发生的损失无法追回。</p>
      </div>
    );
  return (
    <div className="msg-body" data-testid="chat-messages">
      {/* Oldest first: nothing older lies above the first message. */}
      <p className="msg-end">没有更多了</p>
      {messages.map((m) => {
        const mine = m.sender_id === me;
        return (
          <div key={m.id} className={`msg-bubble-row${mine ? ' msg-mine' : ''}`} data-message={m.id}>
            <div className="msg-meta">{mine ? timeLabel(m.created_at) : `${peerName} ${timeLabel(m.created_at)}`}</div>
            {m.content ? <div className="msg-bubble">{m.content}</div> : null}
            {m.image_url ? (
              <button type="button" className="msg-pic" onClick={() => onPicture(m.image_url!)}>
                <img src={m.image_url} alt="聊天图片" />
              </button>
            ) : null}
            {mine ? <div className="msg-status">{m.pending ? '发送中…' : m.read_at ? '已读' : '已送达'}</div> : null}
          </div>
        );
      })}
    </div>
  );
}

function Composer({
  onSend,
  onSupport,
}: {
  onSend: (text: string, image: string | null) => Promise<string | null>;
  onSupport: () => void;
}) {
  const [text, setText] = useState('');
  const [image, setImage] = useState<string | null>(null);
  const [processing, setProcessing] = useState(false);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [palette, setPalette] = useState(false);
  const file = useRef<HTMLInputElement>(null);
  const canSend = !sending && !processing && (text.trim() !== '' || image !== null);

  const send = () => {
    if (!canSend) return;
    const body = text.trim();
    const picture = image;
    setText('');
    setImage(null);
    setError(null);
    setSending(true);
    void onSend(body, picture).then((failure) => {
      setSending(false);
      if (failure) setError(failure);
    });
  };

  const pick = async (f: File | undefined) => {
    if (!f) return;
    setProcessing(true);
    try {
      setImage(await compressImage(f));
    } catch {
      setError('处理图片失败');
    } finally {
      setProcessing(false);
      if (file.current) file.current.value = '';
    }
  };

  const onKey = (e: ReactKeyboardEvent<HTMLTextAreaElement>) => {
    // Enter sends (never while an IME composes); Shift+Enter breaks the line.
    if (!isEnterSubmit(e)) return;
    e.preventDefault();
    send();
  };

  const emojis = useMemo(() => EMOJI_GROUPS, []);
  return (
    <footer className="msg-composer">
      <div className="msg-tools">
        <button type="button" aria-expanded={palette} onClick={() => setPalette((v) => !v)}>
          表情
        </button>
        <button type="button" disabled={processing} onClick={() => file.current?.click()}>
          发送图片
        </button>
        <input
          ref={file}
          type="file"
          accept="image/*"
          hidden
          aria-label="选择图片"
          onChange={(e) => void pick(e.target.files?.[0])}
        />
        <button type="button" onClick={onSupport}>
          联系平台客服
        </button>
      </div>
      {palette ? (
        <div className="msg-palette">
          {emojis.map((g) => (
            <div key={g.name}>
              <div className="shell-muted">{g.name}</div>
              {g.list.map((em) => (
                <button key={em} type="button" aria-label={`插入 emoji ${em}`} onClick={() => setText((t) => t + em)}>
                  {em}
                </button>
              ))}
            </div>
          ))}
        </div>
      ) : null}
      {image ? (
        <div className="msg-picked">
          已选择图片
          <button type="button" aria-label="移除图片" onClick={() => setImage(null)}>
            ×
          </button>
        </div>
      ) : null}
      <textarea
        placeholder="请输入消息，按 Enter 发送，Shift+Enter 换行"
        aria-label="消息内容"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKey}
      />
      {error ? (
        <div className="msg-error" role="alert">
          {error}
        </div>
      ) : null}
      <button type="button" className="msg-send" disabled={!canSend} onClick={send}>
        {sending ? '发送中…' : '发送'}
      </button>
    </footer>
  );
}
