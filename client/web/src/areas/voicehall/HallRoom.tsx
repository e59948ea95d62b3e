// The room page: header, theme bar and details, host stage, the eight seats with the owner's
// actions, the online members, the messages, and the message bar with push-to-talk. While it
// shows, the client's voice mode plays the seats' live audio.

import { useCallback, useEffect, useRef, useState } from 'react';
import { Avatar } from '../../shared/boot';
import { useApp } from '../../shared/store';
import { isEnterSubmit } from '../../shared/ui';
import { usePushToTalk, type MicState } from '../../shared/voice';
import { recognize } from '../ai';
import * as api from './api';
import { hall as client } from './client';
import { HallEditor } from './HallEditor';
import { liveMic } from './liveMic';
import { errorText, Modal, useConfirm } from './Modal';
import { chatTime, firstFreeSeat, invitationText, SEAT_COUNT } from './rules';
import type { HallHost, HallMember, HallMessage, HallSeat } from './types';

const EMOJI = ['😀', '😄', '😂', '🥰', '😎', '👍', '👏', '❤️', '🎉', '🌹'];
const NOTICE_MS = 3000;

type SeatResult = 'stale' | 'failed' | 'applied';

export function HallRoom() {
  const detail = useApp((s) => s.voiceHall.detail);
  const messages = useApp((s) => s.voiceHall.messages);
  const members = useApp((s) => s.voiceHall.onlineMembers);
  const seats = useApp((s) => s.voiceHall.seats);
  const connected = useApp((s) => s.voiceHall.connected);
  const speakingHostId = useApp((s) => s.voiceHall.speakingHostId);
  const playingMessageId = useApp((s) => s.voiceHall.playingMessageId);
  const hostBlocked = useApp((s) => s.voiceHall.audioBlocked);
  const me = useApp((s) => s.auth.user);
  const a = useApp((s) => s.actions.voiceHall);
  const toast = useApp((s) => s.actions.ui.showToast);

  const [notice, setNotice] = useState('');
  const [mixBlocked, setMixBlocked] = useState(false);
  const [speaking, setSpeaking] = useState<ReadonlySet<number>>(new Set());
  const [micState, setMicState] = useState<MicState>(liveMic.state());
  const [busy, setBusy] = useState(false);
  const [input, setInput] = useState('');
  const [sending, setSending] = useState(false);
  const [hostOpen, setHostOpen] = useState<HallHost | null>(null);
  const [details, setDetails] = useState(false);
  const [editing, setEditing] = useState(false);
  const [assignOpen, setAssignOpen] = useState(false);
  const [emojiOpen, setEmojiOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const [ask, confirmNode] = useConfirm();
  const inputRef = useRef(input);
  inputRef.current = input;
  const chain = useRef<Promise<unknown>>(Promise.resolve());
  const voluntary = useRef(false);
  const wasSeated = useRef(false);
  const listRef = useRef<HTMLDivElement>(null);
  const nearBottom = useRef(true);

  const id = detail?.id ?? 0;
  const notify = useCallback((text: string) => setNotice(text), []);
  useEffect(() => {
    if (!notice) return;
    const t = setTimeout(() => setNotice(''), NOTICE_MS);
    return () => clearTimeout(t);
  }, [notice]);

  // Voice mode and the host queue's state while the page shows; leaving it stops the microphone.
  useEffect(() => {
    if (!id) return;
    client.queue.setListener((s) => a.setAudioState(s));
    client.voice.setSpeakingListener((seat, on) =>
      setSpeaking((old) => {
        const next = new Set(old);
        if (on) next.add(seat);
        else next.delete(seat);
        return next;
      }),
    );
    client.voice.setBlockedListener(setMixBlocked);
    client.voice.start(id);
    return () => {
      liveMic.stop();
      client.voice.stop();
      client.voice.setSpeakingListener(null);
      client.voice.setBlockedListener(null);
      client.queue.setListener(null);
    };
  }, [id, a]);

  const myId = me?.id ?? null;
  const mySeat = seats.find((s) => s.user_id === myId) ?? null;
  const isOwner = detail?.is_owner === true;
  const isMember = detail?.is_member !== false;
  const free = firstFreeSeat(seats);

  // Losing the seat other than by "下麦" stops the microphone with a notice.
  useEffect(() => {
    const seated = mySeat !== null;
    if (wasSeated.current && !seated) {
      liveMic.stop();
      if (!voluntary.current) notify('你已离开麦位（被厅主清位或连接断开）');
    }
    if (!seated) voluntary.current = false;
    wasSeated.current = seated;
  }, [mySeat, notify]);

  // Follow new messages while the list is near its bottom.
  useEffect(() => {
    const el = listRef.current;
    if (el && nearBottom.current) el.scrollTop = el.scrollHeight;
  }, [messages.length]);

  const postText = useCallback(
    (text: string): Promise<boolean> => {
      const run = async () => {
        const g = client.generation();
        try {
          const m = await api.sendHallMessage(id, text);
          if (g === client.generation() && m) a.upsertMessage(m);
          return true;
        } catch (e) {
          if (g === client.generation()) notify(errorText(e, '发送失败'));
          return false;
        }
      };
      const p = chain.current.then(run, run);
      chain.current = p;
      return p;
    },
    [id, a, notify],
  );

  const micHandlers = {
    onText: (t: string) => void postText(t),
    onError: notify,
    onState: setMicState,
  };

  const ptt = usePushToTalk({
    onText: (t) =>
      void postText(t).then((ok) => {
        if (!ok) setInput(t);
      }),
    onError: notify,
    recognize,
  });
  const pttState = ptt.state;
  useEffect(() => {
    if (!isMember) ptt.stop();
  }, [isMember, ptt]);

  async function seatOp(op: api.SeatOp, body: Record<string, unknown>, fallback: string): Promise<SeatResult> {
    const g = client.generation();
    setBusy(true);
    try {
      const list = await api.seatOp(id, op, body);
      if (g !== client.generation()) return 'stale';
      a.setSeats(list);
      return 'applied';
    } catch (e) {
      if (g !== client.generation()) return 'stale';
      notify(errorText(e, fallback));
      return 'failed';
    } finally {
      setBusy(false);
    }
  }

  async function take(n: number) {
    if (busy) return;
    const started = await liveMic.start(micHandlers);
    const r = await seatOp('take', { seat_index: n }, '上麦失败');
    if (r !== 'applied') {
      liveMic.stop();
      return;
    }
    if (!started) {
      await seatOp('mute', { muted: true }, '操作失败');
      notify('麦克风不可用，你当前处于闭麦状态');
    }
  }

  async function toggle() {
    if (busy) return;
    if (micState === 'on') {
      liveMic.stop();
      await seatOp('mute', { muted: true }, '操作失败');
      return;
    }
    const started = await liveMic.start(micHandlers);
    if (!started) {
      notify('开麦失败，你当前处于闭麦状态');
      return;
    }
    const r = await seatOp('mute', { muted: false }, '操作失败');
    if (r === 'failed') {
      liveMic.stop();
      notify('开麦失败，你当前处于闭麦状态');
    }
  }

  async function leaveSeat() {
    if (busy) return;
    liveMic.stop();
    voluntary.current = true;
    // Still seated after a failed "下麦": a later removal is not the user's own.
    if ((await seatOp('leave', {}, '下麦失败')) === 'failed') voluntary.current = false;
  }

  function clearSeat(s: HallSeat) {
    ask({
      title: '请 TA 下麦',
      text: `确定把「${s.name ?? ''}」从 ${s.seat_index} 号麦请下来吗？空出的麦位其他听众可以上。`,
      ok: '清位',
      run: async () => void (await seatOp('clear', { seat_index: s.seat_index }, '清位失败')),
    });
  }

  function kick(m: HallMember) {
    ask({
      title: '移出成员',
      text: `确定将「${m.name ?? ''}」移出语音厅吗？被移出者无法再次进入。`,
      ok: '移出',
      run: async () => {
        try {
          await api.kickMember(id, m.user_id);
        } catch (e) {
          notify(errorText(e, '移出失败'));
        }
      },
    });
  }

  function dissolve() {
    ask({
      title: '解散语音厅',
      text: '解散后本厅不再可见，正在厅内的所有人会立即断开。',
      ok: '确认解散',
      run: async () => {
        try {
          await api.dissolveHall(id);
          client.leave();
        } catch (e) {
          notify(errorText(e, '解散失败'));
        }
      },
    });
  }

  async function share() {
    if (!detail) return;
    try {
      await navigator.clipboard.writeText(invitationText(detail));
      setCopied(true);
      setTimeout(() => setCopied(false), 1500);
    } catch {
      toast({ message: '复制失败，请手动记录邀请码', type: 'error' });
    }
  }

  async function sendTyped() {
    const text = input.trim();
    if (!text || sending || !isMember) return;
    setSending(true);
    const ok = await postText(text);
    if (ok && inputRef.current === input) setInput('');
    setSending(false);
  }

  if (!detail) return null;
  const hosts = detail.hosts ?? [];
  const online = members.length || detail.online_count || 0;
  const suffix = connected ? '' : ' · 连接中...';
  const hostName = (hid?: number) => hosts.find((h) => h.id === hid)?.name;
  const withAudio = messages.filter((m) => m.kind === 'ai' && m.audio_url);
  const replayNewest = (hid?: number) => {
    const list = hid === undefined ? withAudio : withAudio.filter((m) => m.host_id === hid);
    const last = list.at(-1);
    if (last) client.queue.enqueue(String(last.audio_url), last.id, last.host_id ?? null);
  };
  const seatDisabledTip = free === null ? '麦位已满' : undefined;
  const pttDisabled = !isMember || !ptt.available || micState === 'on';
  const pttTip =
    micState === 'on'
      ? '你已开麦，直接说话即可'
      : !ptt.available
        ? '语音识别不可用，请文字发言'
        : !isMember
          ? '进入语音厅后即可发言'
          : undefined;
  const candidates = members.filter((m) => m.user_id !== myId && !seats.some((s) => s.user_id === m.user_id));
  const chip = (m: HallMessage) =>
    m.kind === 'ai'
      ? '主'
      : m.user_id !== undefined && m.user_id === detail.owner_user_id
        ? '厅'
        : m.user_id === myId
          ? '我'
          : '客';

  return (
    <div className="vh-room" data-testid="voicehall-room">
      <header className="vh-room-head">
        <Avatar value={null} fallbackText="👑" style={{ width: 40, height: 40 }} />
        <div className="vh-room-title">
          <strong>{detail.name}</strong>
          <span className="vh-tag">{detail.visibility === 'private' ? '私密' : '公开'}</span>
          {isOwner && detail.visibility === 'private' && detail.access_code && (
            <span className="vh-tag">邀请码 {detail.access_code}</span>
          )}
          <div
            className="vh-sub"
            data-testid="room-line"
          >{`ID:${detail.id} · 厅主 ${detail.owner_name || '—'} · 在线 ${online} 人${suffix}`}</div>
        </div>
        <div className="vh-row-actions">
          <button
            type="button"
            className="ui-btn"
            title="复制邀请信息"
            aria-label="复制邀请信息"
            onClick={() => void share()}
          >
            <i className={`fas ${copied ? 'fa-check' : 'fa-share-nodes'}`} />
          </button>
          {isOwner && (
            <>
              <button type="button" className="ui-btn" onClick={() => setEditing(true)}>
                编辑
              </button>
              <button type="button" className="ui-btn ui-btn-danger" onClick={dissolve}>
                解散
              </button>
            </>
          )}
          <button type="button" className="ui-btn" onClick={() => client.leave()}>
            返回
          </button>
        </div>
      </header>

      <div className="vh-theme-bar">
        <span>主题 · {detail.theme || '未设置主题'}</span>
        <span>{`主播 ${hosts.length} 席 · 在线 ${online} 人`}</span>
        <button
          type="button"
          className="ui-btn ui-btn-ghost"
          aria-expanded={details}
          onClick={() => setDetails(!details)}
        >
          厅详情
        </button>
      </div>
      {details && (
        <dl className="vh-details">
          <dt>可见性</dt>
          <dd>{detail.visibility === 'private' ? '私密（凭邀请码进入）' : '公开'}</dd>
          <dt>厅主</dt>
          <dd>{detail.owner_name || '—'}</dd>
          <dt>AI 主播</dt>
          <dd>{hosts.length} 位</dd>
          <dt>在线</dt>
          <dd>{online} 人</dd>
          <dt>连接</dt>
          <dd>{connected ? '已连接' : '连接中...'}</dd>
          <dt>最近更新</dt>
          <dd>{chatTime(detail.updated_at) || '—'}</dd>
        </dl>
      )}

      <div className="vh-room-body">
        <div className="vh-room-main">
          <section className="vh-stage" aria-label="主播席">
            <div className="vh-section-head">
              <h3>主播席</h3>
              <span className="vh-sub">点击席位看人设 / 音色</span>
            </div>
            <div className="vh-stage-row">
              <div className="vh-host owner">
                <Avatar value={null} fallbackText="👑" style={{ width: 44, height: 44 }} />
                <div>{detail.owner_name || '—'}</div>
                <div className="vh-sub">厅主 · 主持</div>
                <span className="vh-tag">主持</span>
              </div>
              {hosts.length === 0 &&
                (isOwner ? (
                  <button type="button" className="ui-btn" onClick={() => setEditing(true)}>
                    添加主播
                  </button>
                ) : (
                  <div className="vh-empty">虚位以待</div>
                ))}
              {hosts.map((h, i) => {
                const talking = speakingHostId !== null && speakingHostId === h.id;
                return (
                  <button
                    key={h.id}
                    type="button"
                    className={`vh-host${i === 0 ? ' chief' : ''}${talking ? ' speaking' : ''}`}
                    data-testid="stage-host"
                    onClick={() => setHostOpen(h)}
                  >
                    <Avatar
                      value={h.avatar_url}
                      fallbackText="🎤"
                      style={{ width: i === 0 ? 56 : 40, height: i === 0 ? 56 : 40 }}
                    />
                    <span className="vh-num">{i + 1}</span>
                    {i === 0 && <span className="vh-tag">首席</span>}
                    <div>{h.name}</div>
                    <div className="vh-sub">{talking ? '说话中' : h.voice_id || '默认音色'}</div>
                  </button>
                );
              })}
            </div>
          </section>

          <section className="vh-seats" aria-label="麦位">
            <div className="vh-section-head">
              <h3>麦位</h3>
              <span className="vh-sub" data-testid="seat-status">
                {mySeat
                  ? `你在 ${mySeat.seat_index} 号麦${mySeat.muted ? ' · 已闭麦' : ' · 开麦中'}`
                  : isMember
                    ? '点击空位上麦，开麦后全厅能听到'
                    : '进入语音厅后可以上麦'}
              </span>
            </div>
            <div className="vh-seat-grid">
              {Array.from({ length: SEAT_COUNT }, (_, i) => i + 1).map((n) => {
                const s = seats.find((x) => x.seat_index === n);
                if (!s)
                  return (
                    <button
                      key={n}
                      type="button"
                      className="vh-seat empty"
                      data-testid={`seat-${n}`}
                      disabled={busy || !isMember || mySeat !== null}
                      title={!isMember || mySeat !== null ? '暂无空麦位' : `上麦 ${n} 号位`}
                      onClick={() => void take(n)}
                    >
                      {n} 号麦
                    </button>
                  );
                const self = s.user_id === myId;
                const state = speaking.has(n) ? '说话中' : s.muted ? '已闭麦' : '开麦';
                return (
                  <div key={n} className={`vh-seat${speaking.has(n) ? ' speaking' : ''}`} data-testid={`seat-${n}`}>
                    <Avatar value={s.avatar_url} fallbackText="👤" style={{ width: 36, height: 36 }} />
                    <i className={`fas ${s.muted ? 'fa-microphone-slash' : 'fa-microphone'}`} />
                    <span className="vh-num">{n}</span>
                    <div>{self ? `我 · ${s.name ?? ''}` : s.name}</div>
                    <div className="vh-sub" data-testid="seat-state">
                      {state}
                    </div>
                    {isOwner && !self && (
                      <button
                        type="button"
                        className="ui-btn ui-btn-ghost"
                        disabled={busy}
                        onClick={() => clearSeat(s)}
                      >
                        请 TA 下麦（清位）
                      </button>
                    )}
                  </div>
                );
              })}
            </div>
            <div className="vh-seat-controls">
              {mySeat ? (
                <>
                  <button
                    type="button"
                    className="ui-btn ui-btn-primary"
                    disabled={busy || micState === 'starting'}
                    onClick={() => void toggle()}
                  >
                    {micState === 'on' ? '闭麦' : '开麦'}
                  </button>
                  <button type="button" className="ui-btn" disabled={busy} onClick={() => void leaveSeat()}>
                    下麦
                  </button>
                </>
              ) : (
                isMember && (
                  <button
                    type="button"
                    className="ui-btn ui-btn-primary"
                    disabled={busy || free === null}
                    title={seatDisabledTip ?? '上麦并开麦（默认开麦，可随时闭麦）'}
                    onClick={() => free !== null && void take(free)}
                  >
                    上麦
                  </button>
                )
              )}
              {isOwner && (
                <button
                  type="button"
                  className="ui-btn"
                  disabled={busy || free === null}
                  title={seatDisabledTip ?? '把在线听众抱上麦'}
                  onClick={() => setAssignOpen(true)}
                >
                  抱人上麦
                </button>
              )}
              {micState === 'starting' && <span className="vh-sub">麦克风启动中...</span>}
              {mySeat && !ptt.available && <span className="vh-sub">语音识别不可用，AI 不会回应你的语音</span>}
            </div>
          </section>

          <section className="vh-tiles">
            <button type="button" className="vh-tile" onClick={() => hosts[0] && setHostOpen(hosts[0])}>
              主播阵容 <span>{hosts.length} 席</span>
            </button>
            <button type="button" className="vh-tile" onClick={() => replayNewest()}>
              语音消息 <span>{withAudio.length} 条</span>
            </button>
            <button type="button" className="vh-tile" onClick={() => void share()}>
              邀请好友 <span>{copied ? '已复制' : '分享厅号'}</span>
            </button>
            <button type="button" className="vh-tile" onClick={() => setDetails(!details)}>
              厅详情 <span>{detail.visibility === 'private' ? '私密厅' : '公开厅'}</span>
            </button>
          </section>

          <section className="vh-members">
            <div className="vh-section-head">
              <h3>在线听众</h3>
              <span className="vh-sub">{`${members.length} 人${isOwner ? ' · 点击成员可移出' : ''}`}</span>
            </div>
            {members.length === 0 ? (
              <div className="vh-empty">还没有其他人在厅里</div>
            ) : (
              <ul className="vh-member-list">
                {members.map((m) => {
                  const removable = isOwner && m.user_id !== myId && m.user_id !== detail.owner_user_id;
                  return (
                    <li key={m.user_id}>
                      <button
                        type="button"
                        className="vh-member"
                        disabled={!removable}
                        onClick={() => removable && kick(m)}
                      >
                        <Avatar value={m.avatar_url} fallbackText="👤" style={{ width: 28, height: 28 }} />
                        {m.name}
                      </button>
                    </li>
                  );
                })}
              </ul>
            )}
          </section>
        </div>

        <aside className="vh-side">
          <div className="vh-side-head">
            <strong>{detail.theme || detail.name}</strong>
            <div className="vh-sub">{`${hosts.length} 位 AI 主播 · 在线 ${online} 人`}</div>
            <div className="vh-side-hosts">
              {hosts.length === 0 ? (
                <span className="vh-sub">虚位以待</span>
              ) : (
                hosts
                  .slice(0, 6)
                  .map((h) => (
                    <Avatar key={h.id} value={h.avatar_url} fallbackText="🎤" style={{ width: 28, height: 28 }} />
                  ))
              )}
            </div>
          </div>
          <div className="vh-section-head">
            <h3>厅内消息</h3>
            <span className="vh-sub">{`${messages.length} 条${suffix}`}</span>
          </div>
          <div
            className="vh-messages"
            ref={listRef}
            data-testid="hall-messages"
            onScroll={(e) => {
              const el = e.currentTarget;
              nearBottom.current = el.scrollHeight - el.scrollTop - el.clientHeight <= 80;
            }}
          >
            {messages.length === 0 && <div className="vh-empty">还没有消息，说点什么和主播聊聊吧</div>}
            {messages.map((m) =>
              m.kind === 'system' ? (
                <div key={m.id} className="vh-system">
                  {m.content}
                </div>
              ) : (
                <div key={m.id} className="vh-msg" data-testid="hall-message">
                  <span className="vh-chip">{chip(m)}</span>
                  <Avatar
                    value={m.sender_avatar}
                    fallbackText={m.kind === 'ai' ? '🎤' : '👤'}
                    style={{ width: 28, height: 28 }}
                  />
                  <div className="vh-msg-body">
                    <div className="vh-msg-head">
                      <strong>{m.sender_name || (m.kind === 'ai' ? hostName(m.host_id) || 'AI 主播' : '观众')}</strong>
                      <span className="vh-sub">{chatTime(m.created_at)}</span>
                      {m.audio_url && (
                        <button
                          type="button"
                          className="ui-btn ui-btn-ghost"
                          onClick={() => client.queue.enqueue(String(m.audio_url), m.id, m.host_id ?? null)}
                        >
                          {playingMessageId === m.id ? '播放中' : '重播'}
                        </button>
                      )}
                    </div>
                    <div className="vh-msg-text">{m.content}</div>
                  </div>
                </div>
              ),
            )}
          </div>
          <footer className="vh-footer">
            {(hostBlocked || mixBlocked) && (
              <button
                type="button"
                className="ui-btn ui-btn-primary"
                onClick={() => {
                  client.queue.retry();
                  client.voice.resume();
                }}
              >
                点击开启声音
              </button>
            )}
            {notice && (
              <div className="vh-notice" role="status" data-testid="room-notice">
                {notice}
              </div>
            )}
            <div className="vh-bar">
              <button
                type="button"
                className="ui-btn ui-btn-ghost"
                aria-label="表情"
                onClick={() => setEmojiOpen(!emojiOpen)}
              >
                😀
              </button>
              {emojiOpen && (
                <div className="vh-emoji">
                  {EMOJI.map((e) => (
                    <button key={e} type="button" onClick={() => (setInput((x) => x + e), setEmojiOpen(false))}>
                      {e}
                    </button>
                  ))}
                </div>
              )}
              <input
                className="ui-input"
                placeholder={isMember ? '和主播说点什么...' : '进入语音厅后即可发言'}
                disabled={!isMember}
                value={input}
                onChange={(e) => setInput(e.target.value)}
                onKeyDown={(e) => {
                  if (isEnterSubmit(e)) {
                    e.preventDefault();
                    void sendTyped();
                  }
                }}
              />
              <button
                type="button"
                className="ui-btn"
                disabled={pttDisabled || pttState === 'transcribing'}
                title={pttTip}
                onPointerDown={() => ptt.start()}
                onPointerUp={() => ptt.stop()}
                onPointerLeave={() => pttState === 'recording' && ptt.stop()}
                onClick={() => {
                  if (typeof PointerEvent !== 'undefined') return;
                  if (pttState === 'recording') ptt.stop();
                  else ptt.start();
                }}
              >
                {pttState === 'recording' ? '松开发送' : pttState === 'transcribing' ? '识别中...' : '按住说话'}
              </button>
              <button
                type="button"
                className="ui-btn ui-btn-primary"
                disabled={!isMember || sending || !input.trim()}
                onClick={() => void sendTyped()}
              >
                发送
              </button>
            </div>
            {!ptt.available && <div className="vh-sub">语音识别不可用，请文字发言</div>}
          </footer>
        </aside>
      </div>

      {hostOpen && (
        <Modal title={hostOpen.name} onClose={() => setHostOpen(null)} testId="host-panel">
          <div className="ui-dialog-text">音色：{hostOpen.voice_id || '默认'}</div>
          <div className="ui-dialog-text">人设：{hostOpen.persona || '未设置'}</div>
          <div className="ui-dialog-text">性格：{hostOpen.personality || '未设置'}</div>
          <div className="ui-dialog-actions">
            {withAudio.some((m) => m.host_id === hostOpen.id) && (
              <button type="button" className="ui-btn" onClick={() => replayNewest(hostOpen.id)}>
                重播最新
              </button>
            )}
            <button type="button" className="ui-btn" onClick={() => setHostOpen(null)}>
              收起
            </button>
          </div>
        </Modal>
      )}
      {assignOpen && (
        <Modal title="抱人上麦" onClose={() => setAssignOpen(false)} testId="assign-dialog">
          <div className="ui-dialog-note">{free === null ? '麦位已满' : `将放到 ${free} 号麦（自动选第一个空位）`}</div>
          {candidates.length === 0 ? (
            <div className="vh-empty">没有可抱上麦的在线听众</div>
          ) : (
            <ul className="vh-member-list">
              {candidates.map((m) => (
                <li key={m.user_id}>
                  <button
                    type="button"
                    className="vh-member"
                    disabled={busy || free === null}
                    onClick={async () => {
                      if (free === null) return;
                      if ((await seatOp('assign', { seat_index: free, user_id: m.user_id }, '抱麦失败')) === 'applied')
                        setAssignOpen(false);
                    }}
                  >
                    <Avatar value={m.avatar_url} fallbackText="👤" style={{ width: 28, height: 28 }} />
                    {m.name}
                  </button>
                </li>
              ))}
            </ul>
          )}
          <div className="ui-dialog-actions">
            <button type="button" className="ui-btn" onClick={() => setAssignOpen(false)}>
              关闭
            </button>
          </div>
        </Modal>
      )}
      {editing && (
        <HallEditor
          hall={detail}
          onClose={() => setEditing(false)}
          onSaved={(h) => {
            setEditing(false);
            a.setDetail(h);
          }}
        />
      )}
      {confirmNode}
    </div>
  );
}
