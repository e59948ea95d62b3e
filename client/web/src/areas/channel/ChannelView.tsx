// The channel page: the sect header and channel tree with the voice controls, the centre (header,
// moderation notice, chat), the side panel (agent, partners, online members, demand board), the
// menus and the owner's dialogs. The visit of the current channel runs while it shows.

import { createPortal } from 'react-dom';
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type MouseEvent as ReactMouseEvent,
} from 'react';
import { Avatar, pageStore, resolveImageSource } from '../../shared/boot';
import { useLoad } from '../../shared/load';
import { apiOrigin } from '../../shared/session';
import { useApp, type SpokenMessage } from '../../shared/store';
import { isEnterSubmit } from '../../shared/ui';
import { usePushToTalk, useChannelMic } from '../../shared/voice';
import { recognize } from '../ai';
import { marketApi } from '../market';
import { createAiPlayer, type AiPlayer, type AudioLike } from './aiPlayer';
import * as api from './api';
import { DemandBoard } from './DemandBoard';
import { Dialog, errorText } from './Dialog';
import {
  chatTime,
  clampMenu,
  isMe,
  isSilenced,
  memberName,
  readDnd,
  settingsValid,
  silencedHint,
  sortedMembers,
  treeGroups,
  utf16Length,
  writeDnd,
} from './rules';
import { channelSocket, sendTagged } from './socket';
import type { Category, Channel, Permissions } from './types';
import { createVisit, type VisitView } from './visit';

export const visit = createVisit();
const SILENCE_REFRESH_MS = 30_000;
const img = (v: unknown) => resolveImageSource(v, apiOrigin());
const isVoice = (c: Pick<Channel, 'kind'> | null | undefined) => !!c && (c.kind ?? 'voice') === 'voice';

function useVisitView(): VisitView {
  return useSyncExternalStore(visit.onChange, visit.view);
}

export interface ManageTarget {
  id: number;
  name: string;
  permissions: Permissions;
}

interface MenuState {
  x: number;
  y: number;
  channel: Channel | null; // null: the sect header's menu
}

type DialogState =
  | { kind: 'settings'; channel: Channel }
  | { kind: 'category' }
  | { kind: 'delete'; channel: Channel }
  | { kind: 'invite'; channel: Channel }
  | null;

export function ChannelView({ onManage, onCreate }: { onManage: (t: ManageTarget) => void; onCreate: () => void }) {
  const sectId = useApp((s) => s.channel.currentSectId);
  const channelId = useApp((s) => s.channel.currentChannelId);
  const sect = useApp((s) => s.channel.sectClub);
  const categories = useApp((s) => s.channel.sectCategories);
  const channels = useApp((s) => s.channel.sectChannels);
  const canManage = useApp((s) => s.channel.canManageSect);
  const dnd = useApp((s) => s.channel.dndChannels);
  const a = useApp((s) => s.actions.channel);
  const toastRaw = useApp((s) => s.actions.ui.showToast);
  const toast = useCallback(
    (message: string, type: 'error' | 'success' | 'info' = 'error') => toastRaw({ message, type }),
    [toastRaw],
  );
  const view = useVisitView();
  const [retry, setRetry] = useState(0);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [dialog, setDialog] = useState<DialogState>(null);
  const [collapsed, setCollapsed] = useState<ReadonlySet<number>>(new Set());
  const [expanded, setExpanded] = useState<ReadonlySet<number>>(new Set());
  const dndLoaded = useRef(false);

  // Do-not-disturb: read on mount, written back after every later change.
  useEffect(() => {
    a.setDndChannels(readDnd(globalThis.localStorage ?? null));
    dndLoaded.current = true;
  }, [a]);
  useEffect(() => {
    if (dndLoaded.current) writeDnd(globalThis.localStorage ?? null, dnd);
  }, [dnd]);

  // The sect's channel list, when the current sect changes and differs from the loaded one.
  useEffect(() => {
    if (!sectId || sect?.sect_id === sectId) return; // 0: a channel without a sect
    void visit.loadSect(sectId);
  }, [sectId, sect?.sect_id]);

  // The visit of the current channel.
  useEffect(() => {
    if (channelId === null) return;
    void visit.start(channelId);
    return () => visit.end();
  }, [channelId, retry]);

  // The current channel's member list opens by itself.
  useEffect(() => {
    if (channelId !== null) setExpanded((old) => new Set(old).add(channelId));
  }, [channelId]);

  const reloadSect = () => {
    if (sectId !== null) void visit.loadSect(sectId);
  };
  const toggleDnd = (id: number) => {
    const on = !dnd.includes(id);
    a.toggleDnd(id);
    toast(on ? '已开启免打扰' : '已关闭免打扰', 'info');
  };
  const permissions = visit.permissions();
  const anyPermission = Object.values(permissions).some(Boolean);
  const current = view.channel ?? channels.find((c) => c.id === channelId) ?? null;

  const openMenu = (e: ReactMouseEvent, channel: Channel | null) => {
    e.preventDefault();
    setMenu({ x: e.clientX, y: e.clientY, channel });
  };

  const groups = treeGroups(categories, channels);

  return (
    <div className="chn-page" data-testid="channel-page">
      <aside className="chn-left">
        <div className="chn-sect">
          <Avatar
            value={sect?.badge_url ?? null}
            fallbackText="🏯"
            fallbackSrc={null}
            style={{ width: 36, height: 36 }}
          />
          <div className="chn-col">
            <strong>{sect?.name || '宗门'}</strong>
            <span className="chn-muted">{`LV:${sect?.level ?? 0}`}</span>
            <span className="chn-muted">{`频道ID ${sectId ?? ''}`}</span>
          </div>
          <button type="button" className="ui-btn" aria-label="更多" onClick={(e) => openMenu(e, null)}>
            <i className="fa-solid fa-ellipsis" aria-hidden />
          </button>
        </div>
        <div className="chn-tree" data-testid="channel-tree">
          {channels.length === 0 && <div className="chn-muted">该宗门还没有频道，点下方「＋」创建</div>}
          {groups.map((g) => (
            <div key={g.id} className="chn-group">
              {g.id === 0 ? (
                <div className="chn-group-name">{g.name}</div>
              ) : (
                <button
                  type="button"
                  className="chn-group-name"
                  aria-expanded={!collapsed.has(g.id)}
                  onClick={() => setCollapsed((old) => toggled(old, g.id))}
                >
                  {g.name}
                </button>
              )}
              {!collapsed.has(g.id) &&
                g.channels.map((c) => {
                  const voice = isVoice(c);
                  const open = voice && expanded.has(c.id);
                  return (
                    <div key={c.id}>
                      <div
                        className={`chn-row chn-channel${c.id === channelId ? ' on' : ''}`}
                        data-testid={`channel-row-${c.id}`}
                        onContextMenu={(e) => openMenu(e, c)}
                      >
                        {voice && (
                          <button
                            type="button"
                            className="chn-x"
                            aria-label={open ? '收起成员' : '展开成员'}
                            onClick={() => setExpanded((old) => toggled(old, c.id))}
                          >
                            {open ? '▾' : '▸'}
                          </button>
                        )}
                        <button type="button" className="chn-channel-name" onClick={() => a.setCurrentChannel(c.id)}>
                          <i className={voice ? 'fa-solid fa-volume-high' : 'fa-solid fa-hashtag'} aria-hidden />{' '}
                          {c.name}
                          {dnd.includes(c.id) && (
                            <i className="fa-solid fa-bell-slash" title="免打扰" aria-label="免打扰" />
                          )}
                        </button>
                        <span className="chn-muted">
                          {voice ? `${c.online_count ?? 0}/${c.max_participants ?? 0}` : `${c.online_count ?? 0}`}
                        </span>
                      </div>
                      {open &&
                        (c.members ?? []).map((m) => (
                          <div key={m.user_id} className="chn-row chn-member-row">
                            <Avatar value={m.avatar_url ?? null} style={{ width: 18, height: 18 }} />
                            <span>{memberName(m)}</span>
                            {m.muted && (
                              <i className="fa-solid fa-microphone-slash" title="已静音" aria-label="已静音" />
                            )}
                          </div>
                        ))}
                    </div>
                  );
                })}
            </div>
          ))}
        </div>
        {current && isVoice(current) && view.channel && <VoiceControls />}
      </aside>
      <main className="chn-centre">
        {channelId === null ? (
          <div className="chn-empty">选择左侧频道开始聊天</div>
        ) : view.loading ? (
          <div className="chn-empty">
            <span>正在进入频道...</span>
            <button type="button" className="ui-btn" onClick={() => visit.leave()}>
              返回大厅
            </button>
          </div>
        ) : view.error ? (
          <div className="chn-empty">
            <span className="chn-error">{view.error}</span>
            <button type="button" className="ui-btn" onClick={() => setRetry((n) => n + 1)}>
              重试
            </button>
            <button type="button" className="ui-btn" onClick={() => visit.leave()}>
              返回大厅
            </button>
          </div>
        ) : (
          <>
            <CentreHeader channel={current} />
            <NoticeBar />
            <Chat key={channelId} channelId={channelId} />
          </>
        )}
      </main>
      {channelId !== null && view.channel && <SidePanel channelId={channelId} demandKey={view.demandKey} />}
      {menu && (
        <ChannelMenu
          menu={menu}
          canManage={canManage}
          anyPermission={anyPermission}
          current={current}
          dnd={dnd}
          onClose={() => setMenu(null)}
          onInvite={(c) => setDialog({ kind: 'invite', channel: c })}
          onDnd={toggleDnd}
          onManage={(c) => onManage({ id: c.id, name: c.name ?? '', permissions })}
          onSettings={(c) => setDialog({ kind: 'settings', channel: c })}
          onCreate={onCreate}
          onDelete={(c) => setDialog({ kind: 'delete', channel: c })}
          onCategory={() => setDialog({ kind: 'category' })}
          onLeave={() => visit.leave()}
        />
      )}
      {dialog?.kind === 'settings' && (
        <SettingsDialog
          channel={dialog.channel}
          categories={categories}
          onClose={() => setDialog(null)}
          onSaved={reloadSect}
        />
      )}
      {dialog?.kind === 'category' && sectId !== null && (
        <CategoryDialog sectId={sectId} onClose={() => setDialog(null)} onSaved={reloadSect} />
      )}
      {dialog?.kind === 'delete' && <DeleteDialog channel={dialog.channel} onClose={() => setDialog(null)} />}
      {dialog?.kind === 'invite' && <InviteDialog channel={dialog.channel} onClose={() => setDialog(null)} />}
    </div>
  );
}

function toggled(old: ReadonlySet<number>, id: number): ReadonlySet<number> {
  const next = new Set(old);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

/** The section's silence, with the hint refreshed every 30 s while an end time exists. */
function useSilence(): { silenced: boolean; hint: string } {
  const muted = useApp((s) => s.channel.muted);
  const until = useApp((s) => s.channel.mutedUntil);
  const notice = useApp((s) => s.channel.moderationNotice);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!muted || until === null) return;
    setNow(Date.now());
    const t = setInterval(() => setNow(Date.now()), SILENCE_REFRESH_MS);
    return () => clearInterval(t);
  }, [muted, until]);
  const s = { muted, until, notice };
  return { silenced: isSilenced(s), hint: silencedHint(s, now) };
}

function VoiceControls() {
  const toast = useApp((s) => s.actions.ui.showToast);
  const { silenced } = useSilence();
  const mySlot = useApp((s) => s.channel.mySlot)?.slot;
  const slot = useRef(0);
  slot.current = typeof mySlot === 'number' ? mySlot : 0;
  const mic = useChannelMic({
    getSlot: () => slot.current,
    onError: (t) => toast({ message: t, type: 'error' }),
    sendAudio: (b) => sendTagged(channelSocket, b),
    sendJson: (m) => channelSocket.sendJson(m),
  });
  useEffect(() => {
    if (silenced) mic.stop();
  }, [silenced]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <div className="chn-voice" aria-label="调节区域" data-testid="channel-voice">
      <span className="chn-muted">调节区域</span>
      <button
        type="button"
        className="ui-btn"
        disabled={silenced}
        title="静音（不再上行音频）"
        onClick={() => mic.setMuted(!mic.muted)}
      >
        {mic.muted ? '取消静音' : '静音'}
      </button>
      <button
        type="button"
        className="ui-btn ui-btn-primary"
        disabled={silenced || mic.state === 'starting'}
        onClick={() => (mic.state === 'on' ? mic.stop() : void mic.start())}
      >
        {mic.state === 'on' ? '闭麦' : '开麦'}
      </button>
    </div>
  );
}

function CentreHeader({ channel }: { channel: Channel | null }) {
  const connected = useApp((s) => s.channel.connected);
  const blocked = useApp((s) => s.channel.audioBlocked);
  const playing = useApp((s) => s.channel.playingMessageId);
  const messages = useApp((s) => s.channel.messages);
  const agentName = useApp((s) => s.channel.agentName) || 'AI 客服';
  const aiSpeaking = playing !== null && messages.some((m) => m.id === playing && m.kind === 'ai');
  const cover = img(channel?.cover_url);
  return (
    <header className="chn-head" data-testid="channel-head">
      {cover && <img className="chn-cover" src={cover} alt="" />}
      <strong>{channel?.name ? `# ${channel.name}` : '请选择频道'}</strong>
      <span className="chn-muted">{connected ? '已连接' : '连接中...'}</span>
      {blocked ? (
        <button type="button" className="ui-btn" onClick={() => resumeSound()}>
          AI 语音被拦截，点击开启声音
        </button>
      ) : (
        <span className="chn-muted">{aiSpeaking ? `${agentName} 正在说话…` : `AI 客服：${agentName}`}</span>
      )}
      {blocked && isVoice(channel) && (
        <button type="button" className="ui-btn" onClick={() => resumeSound()}>
          点击开启声音
        </button>
      )}
      <button type="button" className="ui-btn" onClick={() => visit.leave()}>
        离开
      </button>
    </header>
  );
}

// The page's sound button: resumes the mixer and retries the agent's blocked voice.
let retryAgentVoice: (() => void) | null = null;
function resumeSound(): void {
  visit.resumeAudio();
  retryAgentVoice?.();
}

function NoticeBar() {
  const notice = useApp((s) => s.channel.moderationNotice);
  const a = useApp((s) => s.actions.channel);
  if (!notice) return null;
  return (
    <div className="chn-notice" role="alert">
      <span>{notice}</span>
      <button type="button" className="chn-x" aria-label="关闭提示" onClick={() => a.setModerationNotice('')}>
        ×
      </button>
    </div>
  );
}

function Chat({ channelId }: { channelId: number }) {
  const messages = useApp((s) => s.channel.messages);
  const dnd = useApp((s) => s.channel.dndChannels);
  const playing = useApp((s) => s.channel.playingMessageId);
  const a = useApp((s) => s.actions.channel);
  const { silenced, hint } = useSilence();
  const [input, setInput] = useState('');
  const [sending, setSending] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const near = useRef(true);
  const player = useRef<AiPlayer | null>(null);
  const composing = useRef(false);
  player.current ??= createAiPlayer({
    createAudio: (url) => new Audio(url) as unknown as AudioLike,
    origin: apiOrigin,
    onState: (s) => a.setAudioState({ messageId: s.messageId, blocked: s.blocked }),
  });
  const p = player.current;
  const quiet = dnd.includes(channelId);

  useEffect(() => {
    p.mount(messages as never);
    retryAgentVoice = () => {
      const last = [...messages].reverse().find((m) => m.kind === 'ai' && m.audio_url);
      if (last) p.play(last as never);
    };
    return () => {
      retryAgentVoice = null;
      p.stop();
    };
  }, [p]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    p.observe(messages as never, quiet);
  }, [messages, quiet, p]);

  useEffect(() => {
    const el = list.current;
    if (el && near.current) el.scrollTop = el.scrollHeight;
  }, [messages]);

  const send = async (text: string): Promise<boolean> => {
    if (!text.trim() || sending || silenced) return false;
    setSending(true);
    const ok = await visit.send(text);
    setSending(false);
    return ok;
  };
  const ptt = usePushToTalk({
    onText: (t) =>
      void send(t).then((ok) => {
        if (!ok) setInput(t);
      }),
    onError: (t) => console.warn('[ChannelChat 按住说话]', t),
    recognize,
  });
  const pttDisabled = silenced || sending || !ptt.available;
  useEffect(() => {
    if (pttDisabled && ptt.state === 'recording') ptt.stop();
  }, [pttDisabled]); // eslint-disable-line react-hooks/exhaustive-deps

  // Holding Space talks while focus is outside a text field.
  useEffect(() => {
    const isField = (t: EventTarget | null) =>
      t instanceof HTMLElement && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable);
    const down = (e: KeyboardEvent) => {
      if (e.code !== 'Space' || e.repeat || isField(e.target) || pttDisabled) return;
      e.preventDefault();
      ptt.start();
    };
    const up = (e: KeyboardEvent) => {
      if (e.code === 'Space' && !isField(e.target)) ptt.stop();
    };
    window.addEventListener('keydown', down);
    window.addEventListener('keyup', up);
    return () => {
      window.removeEventListener('keydown', down);
      window.removeEventListener('keyup', up);
    };
  }, [pttDisabled]); // eslint-disable-line react-hooks/exhaustive-deps

  const submit = async () => {
    const text = input;
    if (await send(text)) setInput('');
  };

  const sorted = [...messages].sort((x, y) => x.id - y.id);
  return (
    <section className="chn-chat" data-testid="channel-chat">
      <div
        className="chn-messages"
        ref={list}
        onScroll={(e) => {
          const el = e.currentTarget;
          near.current = el.scrollHeight - el.scrollTop - el.clientHeight <= 80;
        }}
      >
        {sorted.length === 0 && <div className="chn-muted">还没有消息，和大家打个招呼吧</div>}
        {sorted.map((m) =>
          m.kind === 'system' ? (
            <div key={m.id} className="chn-system">
              {m.content} <span className="chn-muted">{chatTime(m.created_at)}</span>
            </div>
          ) : (
            <div key={m.id} className="chn-message" data-testid="channel-message">
              <Avatar
                value={m.sender_avatar ?? null}
                fallbackText={m.kind === 'ai' ? '🤖' : '👤'}
                style={{ width: 30, height: 30 }}
              />
              <div className="chn-col">
                <div className="chn-row">
                  <strong>{m.sender_name || (m.kind === 'ai' ? 'AI 客服' : '观众')}</strong>
                  <span className="chn-muted">{chatTime(m.created_at)}</span>
                  {m.kind === 'ai' && m.audio_url && (
                    <button
                      type="button"
                      className="ui-btn chn-small"
                      aria-label="播放这条语音"
                      onClick={() => p.play(m as SpokenMessage as never)}
                    >
                      {playing === m.id ? '播放中' : '播放'}
                    </button>
                  )}
                </div>
                <span className="chn-text">{m.content}</span>
              </div>
            </div>
          ),
        )}
      </div>
      <footer className="chn-foot">
        {silenced && <div className="chn-error">{hint}</div>}
        <div className="chn-row chn-compose">
          <button type="button" className="ui-btn chn-tool" disabled title="表情（暂不支持）" aria-label="表情">
            😀
          </button>
          <button type="button" className="ui-btn chn-tool" disabled title="图片（暂不支持）" aria-label="图片">
            <i className="fa-regular fa-image" aria-hidden />
          </button>
          <button
            type="button"
            className="ui-btn chn-tool"
            aria-label="@"
            disabled={silenced}
            onClick={() => {
              setInput((v) => `${v}@`);
              inputRef.current?.focus();
            }}
          >
            @
          </button>
          <input
            ref={inputRef}
            className="ui-input chn-input"
            placeholder={silenced ? '被禁言期间无法发言' : '请输入信息'}
            disabled={silenced}
            value={input}
            onChange={(e) => setInput(e.target.value)}
            onCompositionStart={() => (composing.current = true)}
            onCompositionEnd={() => (composing.current = false)}
            onKeyDown={(e) => {
              if (isEnterSubmit(e) && !composing.current) {
                e.preventDefault();
                void submit();
              }
            }}
          />
          <button
            type="button"
            className="ui-btn"
            disabled={pttDisabled}
            title={!ptt.available ? '语音识别不可用，请文字发言' : undefined}
            onPointerDown={() => ptt.start()}
            onPointerUp={() => ptt.stop()}
            onPointerLeave={() => ptt.state === 'recording' && ptt.stop()}
          >
            {ptt.state === 'recording' ? '松开发送' : ptt.state === 'transcribing' ? '识别中…' : '按住说话'}
          </button>
          <button
            type="button"
            className="ui-btn ui-btn-primary"
            disabled={silenced || sending || !input.trim()}
            onClick={() => void submit()}
          >
            发送信息
          </button>
        </div>
      </footer>
    </section>
  );
}

function SidePanel({ channelId, demandKey }: { channelId: number; demandKey: number }) {
  const members = useApp((s) => s.channel.members);
  const agent = useApp((s) => s.channel.agentName) || 'AI 客服';
  const playing = useApp((s) => s.channel.playingMessageId);
  const messages = useApp((s) => s.channel.messages);
  const me = useApp((s) => s.auth.user?.id);
  const slot = useApp((s) => s.channel.mySlot)?.slot ?? 0;
  const [tab, setTab] = useState<'board' | 'members'>('members');
  const speaking = playing !== null && messages.some((m) => m.id === playing && m.kind === 'ai');
  const partners = members.filter((m) => m.is_partner);
  const who = { userId: typeof me === 'number' ? me : null, slot };
  return (
    <aside className="chn-side" data-testid="channel-side">
      <div className="chn-tabs" role="tablist">
        <button type="button" role="tab" aria-selected={tab === 'board'} onClick={() => setTab('board')}>
          自助下单
        </button>
        <button type="button" role="tab" aria-selected={tab === 'members'} onClick={() => setTab('members')}>
          客服与在线人数
        </button>
      </div>
      {tab === 'board' ? (
        <DemandBoard
          channelId={channelId}
          myUserId={who.userId}
          refreshKey={demandKey}
          onClose={() => setTab('members')}
        />
      ) : (
        <div className="chn-col">
          <h4>{`客服（${1 + partners.length}）`}</h4>
          <div className="chn-row">
            <span>🤖</span>
            <span>{agent}</span>
            {speaking && <span className="chn-muted">正在播报</span>}
          </div>
          {partners.map((m) => (
            <div key={m.user_id} className="chn-row">
              <Avatar value={m.avatar_url ?? null} style={{ width: 22, height: 22 }} />
              <span>{memberName(m)}</span>
            </div>
          ))}
          <h4>{`在线人数（${members.length}）`}</h4>
          {members.length === 0 && <span className="chn-muted">还没有人在线</span>}
          <div data-testid="channel-members">
            {sortedMembers(members).map((m) => (
              <div key={m.user_id} className="chn-row">
                {m.is_ai_agent ? (
                  <span>🤖</span>
                ) : (
                  <Avatar value={m.avatar_url ?? null} style={{ width: 22, height: 22 }} />
                )}
                <span>
                  {memberName(m)}
                  {isMe(m, who) ? '（我）' : ''}
                </span>
                {m.muted && <i className="fa-solid fa-microphone-slash" title="已静音" aria-label="已静音" />}
              </div>
            ))}
          </div>
        </div>
      )}
    </aside>
  );
}

interface MenuProps {
  menu: MenuState;
  canManage: boolean;
  anyPermission: boolean;
  current: Channel | null;
  dnd: Array<number | string>;
  onClose(): void;
  onInvite(c: Channel): void;
  onDnd(id: number): void;
  onManage(c: Channel): void;
  onSettings(c: Channel): void;
  onCreate(): void;
  onDelete(c: Channel): void;
  onCategory(): void;
  onLeave(): void;
}

interface Item {
  label: string;
  run?: () => void;
  hint?: string;
  danger?: boolean;
  separator?: boolean;
}

function ChannelMenu(p: MenuProps) {
  const target = p.menu.channel ?? p.current;
  const items: Item[] = [];
  if (target) {
    items.push({ label: '邀请其他人', run: () => p.onInvite(target) });
    items.push({ label: p.dnd.includes(target.id) ? '关闭免打扰' : '开启免打扰', run: () => p.onDnd(target.id) });
  }
  if (p.menu.channel)
    items.push({
      label: '频道设置',
      separator: true,
      ...(p.anyPermission ? { run: () => p.onManage(p.menu.channel!) } : { hint: '需要宗主权限' }),
    });
  if (p.canManage) {
    if (!p.menu.channel)
      items.push({ label: '频道设置', separator: true, ...(p.current ? { run: () => p.onSettings(p.current!) } : {}) });
    items.push({ label: '创建频道', run: p.onCreate });
    if (p.menu.channel) items.push({ label: '删除频道', danger: true, run: () => p.onDelete(p.menu.channel!) });
    else items.push({ label: '创建分类', run: p.onCategory });
  } else items.push({ label: '退出频道', run: p.onLeave, separator: true });

  const separators = items.filter((i) => i.separator).length;
  const pos = clampMenu(p.menu.x, p.menu.y, items.length, separators, {
    width: window.innerWidth,
    height: window.innerHeight,
  });
  const box = useRef<HTMLDivElement>(null);
  const { onClose } = p;
  useEffect(() => {
    const press = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    const scroll = () => onClose();
    document.addEventListener('mousedown', press);
    document.addEventListener('keydown', key);
    document.addEventListener('scroll', scroll, true);
    return () => {
      document.removeEventListener('mousedown', press);
      document.removeEventListener('keydown', key);
      document.removeEventListener('scroll', scroll, true);
    };
  }, [onClose]);
  return createPortal(
    <div ref={box} className="chn-menu" role="menu" data-testid="channel-menu" style={{ left: pos.left, top: pos.top }}>
      {items.map((i) => (
        <div key={i.label}>
          {i.separator && <div className="chn-sep" />}
          <button
            type="button"
            role="menuitem"
            className={`chn-menu-item${i.danger ? ' danger' : ''}`}
            disabled={!i.run}
            title={i.hint}
            onClick={() => {
              onClose();
              i.run?.();
            }}
          >
            {i.label}
            {i.hint && <span className="chn-muted"> {i.hint}</span>}
          </button>
        </div>
      ))}
    </div>,
    document.body,
  );
}

function SettingsDialog({
  channel,
  categories,
  onClose,
  onSaved,
}: {
  channel: Channel;
  categories: Category[];
  onClose: () => void;
  onSaved: () => void;
}) {
  const toast = useApp((s) => s.actions.ui.showToast);
  const voice = isVoice(channel);
  const [name, setName] = useState(channel.name ?? '');
  const [limit, setLimit] = useState(String(channel.max_participants ?? 6));
  const [category, setCategory] = useState(channel.category_id ?? 0);
  const [busy, setBusy] = useState(false);
  const valid = settingsValid(name, limit, voice);
  const save = async () => {
    if (!valid || busy) return;
    setBusy(true);
    try {
      await api.updateChannelSettings(channel.id, {
        name: name.trim(),
        category_id: category,
        ...(voice ? { max_participants: Number(limit) } : {}),
      });
      onSaved();
      toast({ message: '频道设置已更新', type: 'success' });
      onClose();
    } catch (e) {
      toast({ message: errorText(e, '保存失败'), type: 'error' });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog title="频道设置" onClose={onClose} testId="channel-settings" busy={busy}>
      <label className="chn-field">
        <span>频道名称（1~40 字）</span>
        <input className="ui-input" maxLength={40} value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      {voice && (
        <label className="chn-field">
          <span>人数上限（2~16）</span>
          <input className="ui-input" inputMode="numeric" value={limit} onChange={(e) => setLimit(e.target.value)} />
        </label>
      )}
      <label className="chn-field">
        <span>所属分类</span>
        <select className="ui-input" value={category} onChange={(e) => setCategory(Number(e.target.value))}>
          <option value={0}>未分类</option>
          {categories.map((c) => (
            <option key={c.id} value={c.id}>
              {c.name}
            </option>
          ))}
        </select>
      </label>
      <div className="chn-actions">
        <button type="button" className="ui-btn" disabled={busy} onClick={onClose}>
          取消
        </button>
        <button type="button" className="ui-btn ui-btn-primary" disabled={!valid || busy} onClick={() => void save()}>
          保存
        </button>
      </div>
    </Dialog>
  );
}

function CategoryDialog({
  sectId,
  onClose,
  onSaved,
}: {
  sectId: number | string;
  onClose: () => void;
  onSaved: () => void;
}) {
  const toast = useApp((s) => s.actions.ui.showToast);
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const n = utf16Length(name);
  const save = async () => {
    if (busy || n < 1 || n > 20) return;
    setBusy(true);
    try {
      await api.createCategory(sectId, name.trim());
      onSaved();
      toast({ message: '分类已创建', type: 'success' });
      onClose();
    } catch (e) {
      toast({ message: errorText(e, '创建分类失败'), type: 'error' });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog title="创建分类" onClose={onClose} testId="channel-category" busy={busy}>
      <label className="chn-field">
        <span>分类名称（1~20 字）</span>
        <input className="ui-input" maxLength={20} value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <div className="chn-actions">
        <button type="button" className="ui-btn" disabled={busy} onClick={onClose}>
          取消
        </button>
        <button
          type="button"
          className="ui-btn ui-btn-primary"
          disabled={busy || n < 1 || n > 20}
          onClick={() => void save()}
        >
          创建
        </button>
      </div>
    </Dialog>
  );
}

/** Deletes a channel; the current one sets the visit's deleting flag, and the first channel is selected after. */
export async function deleteChannelFlow(channel: Channel, hooks: { started(): void; aborted(): void }): Promise<void> {
  const store = pageStore();
  const st = () => store?.getState();
  const wasCurrent = st()?.channel.currentChannelId === channel.id;
  if (wasCurrent) visit.setDeleting(true);
  hooks.started();
  try {
    await api.deleteChannel(channel.id);
  } catch (e) {
    if (wasCurrent) visit.setDeleting(false);
    hooks.aborted();
    throw e;
  }
  const sectId = st()?.channel.currentSectId;
  if (wasCurrent) st()?.actions.channel.setCurrentChannel(null);
  if (sectId !== null && sectId !== undefined) await visit.loadSect(sectId);
  st()?.actions.ui.showToast({ message: `频道「${channel.name ?? ''}」已删除`, type: 'success' });
}

function DeleteDialog({ channel, onClose }: { channel: Channel; onClose: () => void }) {
  const toast = useApp((s) => s.actions.ui.showToast);
  const [busy, setBusy] = useState(false);
  const run = async () => {
    if (busy) return;
    setBusy(true);
    try {
      await deleteChannelFlow(channel, { started: () => {}, aborted: () => {} });
      onClose();
    } catch (e) {
      toast({ message: errorText(e, '删除频道失败'), type: 'error' });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog title="删除频道" onClose={onClose} testId="channel-delete" busy={busy}>
      <p>{`删除后「${channel.name ?? ''}」的聊天记录一并清空，房内成员会被移出。确定删除？`}</p>
      <div className="chn-actions">
        <button type="button" className="ui-btn" disabled={busy} onClick={onClose}>
          取消
        </button>
        <button type="button" className="ui-btn ui-btn-danger" disabled={busy} onClick={() => void run()}>
          删除
        </button>
      </div>
    </Dialog>
  );
}

interface PartnerRow {
  user_id: number;
  nickname?: string | null;
  online_status?: string | null;
}

function InviteDialog({ channel, onClose }: { channel: Channel; onClose: () => void }) {
  const toast = useApp((s) => s.actions.ui.showToast);
  const rows = useLoad<PartnerRow[] | null>(
    () =>
      marketApi.listProfiles({ page: 1, page_size: 20 }).then(
        (r) =>
          [...((r?.items ?? []) as PartnerRow[])].sort(
            (x, y) => Number(y.online_status === 'online') - Number(x.online_status === 'online'),
          ),
        () => [],
      ),
    [],
    null,
  ).data;
  const [busy, setBusy] = useState(false);
  const invite = async (p: PartnerRow) => {
    if (busy) return;
    setBusy(true);
    try {
      await api.invite(channel.id, p.user_id);
      toast({ message: `已邀请 ${p.nickname || `用户 ${p.user_id}`} 进入频道`, type: 'success' });
      onClose();
    } catch (e) {
      toast({ message: errorText(e, '邀请失败'), type: 'error' });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog title="邀请其他人" onClose={onClose} testId="channel-invite" busy={busy}>
      {rows === null ? (
        <span>正在加载陪玩列表...</span>
      ) : rows.length === 0 ? (
        <span>暂时没有可邀请的陪玩</span>
      ) : (
        rows.map((p) => (
          <div key={p.user_id} className="chn-row">
            <span>{p.nickname || `用户 ${p.user_id}`}</span>
            <span className="chn-muted">{p.online_status === 'online' ? '在线' : '离线'}</span>
            <button type="button" className="ui-btn" disabled={busy} onClick={() => void invite(p)}>
              邀请
            </button>
          </div>
        ))
      )}
      <div className="chn-actions">
        <button type="button" className="ui-btn" disabled={busy} onClick={onClose}>
          关闭
        </button>
      </div>
    </Dialog>
  );
}
