// The chat stage of one persona: the frame with its art, the chat panel (messages, input, quota)
// and the statistics tab. `sendChat` is the one road of a message to the model.

import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import {
  chatWithAi,
  clearMessages,
  fetchChatQuota,
  isQuotaError,
  listAgents,
  loadHistory,
  loadMessages,
  parseReply,
  petEmotion,
  petVoiceState,
  playtimePromptLine,
  quotaState,
  resolve,
  saveMessage,
  subscribe,
  type Agent,
  type ChatQuota,
  type StoredMessage,
  type TaskKey,
  type Turn,
} from '../ai';
import { createAgent as createAgentRow } from '../../generated/commands';
import { useShell } from '../../platform';
import { resolveImageSource } from '../../shared/boot';
import { usePageEvent } from '../../shared/events';
import { takeVoiceHotkey } from '../../shared/hotkeys';
import { useLatest } from '../../shared/load';
import { isEnterSubmit, LAYERS, useModal } from '../../shared/ui';
import { useVoiceDialogue, type VoiceState } from '../dialogue';
import { useGameSession } from '../game';
import { currentSpeechKey, onSpeechState, prewarm, speak, speechState, stopSpeech, type SpeechState } from '../speech';
import { backgroundOf } from './art';
import {
  chatStats,
  historyText,
  insufficientMessage,
  OWN_KEY_QUOTA,
  quotaBarText,
  quotaDialogLine,
  sizeText,
  stampText,
  stonesText,
} from './chatText';
import { characterById, displayName, personaText, personaVoice, systemPrompt, welcomeLine } from './personas';
import {
  CallOverlay,
  captureForVision,
  getVisionSession,
  rememberVisionActive,
  retryWithoutVision,
  useVisionWatcher,
  VisionBar,
  withScreenshot,
  type VisionSnapshot,
} from '../vision';

export interface ChatMessageView {
  id: string;
  role: 'user' | 'assistant' | 'system';
  content: string;
  timestamp: number;
  wordsUsed?: number;
}

let localSeq = 0;
const localId = () => `m${Date.now()}-${++localSeq}`;
const roleOf = (r: string): ChatMessageView['role'] => (r === 'user' || r === 'assistant' ? r : 'system');
const fromStore = (m: StoredMessage): ChatMessageView => ({
  id: m.id,
  role: roleOf(m.role),
  content: m.content,
  timestamp: m.timestamp,
});

/** Whether the task has an own-key source active, following changes. */
export function useOwnSource(task: TaskKey): boolean {
  const [own, setOwn] = useState(() => resolve(task).mode === 'byok');
  useEffect(() => {
    setOwn(resolve(task).mode === 'byok');
    return subscribe(() => setOwn(resolve(task).mode === 'byok'));
  }, [task]);
  return own;
}

function useSpeech(): { state: SpeechState; key: string | null } {
  const [s, set] = useState(() => ({ state: speechState(), key: currentSpeechKey() }));
  useEffect(() => onSpeechState((state) => set({ state, key: currentSpeechKey() })), []);
  return s;
}

/**
 * The store keeps messages only for personas it holds (a foreign key), so a built-in character
 * gets its row before its first message; the cards leave such rows out of the user's own list.
 */
async function ensureStored(persona: Agent): Promise<void> {
  if (!characterById(persona.id)) return;
  if ((await listAgents()).some((a) => a.id === persona.id)) return;
  const { id, name, nickname, avatar, personality, presetId, voiceId } = persona;
  try {
    await createAgentRow({ id, name, nickname, avatar, personality, presetId, voiceId });
  } catch {
    // the message save below fails silently as well
  }
}

const VOICE_LABELS: Record<VoiceState, (name: string) => string> = {
  idle: (name) => `等待唤醒「${name}」`,
  listening: () => '聆听中...',
  thinking: () => '思考中...',
  speaking: () => '播报中...',
  exiting: () => '播报中...',
};

const welcomeMessage = (persona: Agent): ChatMessageView => ({
  id: localId(),
  role: 'assistant',
  content: welcomeLine(persona),
  timestamp: Date.now(),
});

export interface ChatStageProps {
  persona: Agent;
  /** A user persona (not a built-in character): offers "编辑性格". */
  own: boolean;
  onBack: () => void;
  onEdit: () => void;
}

export function ChatStage({ persona, own, onBack, onEdit }: ChatStageProps) {
  const shell = useShell();
  const game = useGameSession();
  const pid = persona.id;
  const character = characterById(pid);
  const name = displayName(persona);
  const ownLlm = useOwnSource('llm');
  const ownVlm = useOwnSource('vlm');
  const speech = useSpeech();

  const [messages, setMessages] = useState<ChatMessageView[]>([]);
  const [stored, setStored] = useState<StoredMessage[]>([]);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const [input, setInput] = useState('');
  const [speechError, setSpeechError] = useState('');
  const [voiceInput, setVoiceInput] = useState(false);
  const [call, setCall] = useState({ open: false, muted: false, speaker: true });
  const voiceBeforeCall = useRef(false);
  const [lastSpoken, setLastSpoken] = useState('');
  const [autoClosed, setAutoClosed] = useState<VisionSnapshot | null>(null);
  const vision = useVisionWatcher(true, ownVlm, setAutoClosed);
  const ownVision = vision.byok && vision.active;
  const [visionHint, setVisionHint] = useState(false);
  const [quota, setQuota] = useState<ChatQuota | null>(null);
  const [quotaDialog, setQuotaDialog] = useState(false);
  const [panelTab, setPanelTab] = useState<'chat' | 'stats'>('chat');
  const [collapsed, setCollapsed] = useState(false);
  const busyRef = useRef(false);
  const quotaRef = useRef<ChatQuota | null>(null);
  quotaRef.current = quota;
  const listEnd = useRef<HTMLDivElement>(null);

  const refreshStored = useCallback(async () => {
    const list = await loadMessages(pid, null, 200);
    setStored(list);
    return list;
  }, [pid]);

  // Hands-free talk: the display name wakes the partner, every command goes to `sendChat`, a
  // barge-in stops the speech, and a wake alone says "你好" after 100 ms. Replies speak with the
  // default voice (no voice id).
  const voice = useVoiceDialogue(
    {
      wakeWord: name,
      enabled: voiceInput && !call.muted,
      onCommand: (text) => sendChat(text, false),
      onInterrupt: () => stopSpeech(),
      onWakeDetected: () => new Promise<void>((done) => setTimeout(done, 100)).then(() => sendChat('你好', false)),
    },
    { speak, prewarm, currentSpeechKey },
  );
  const { setSpeaking, reportSpoken } = voice;
  useEffect(() => setSpeaking(speech.state !== 'idle'), [speech.state, setSpeaking]);
  useEffect(() => petVoiceState(voice.voiceState), [voice.voiceState]);

  const speakLine = useCallback(
    (text: string, key: string, source: 'welcome' | 'chat-reply') => {
      setSpeechError('');
      reportSpoken(text);
      setLastSpoken(text);
      speak({
        text,
        key,
        source,
        agentId: pid,
        voiceId: personaVoice(persona),
        onError: setSpeechError,
        onVoiceFallback: () => setSpeechError('该音色已失效，已用默认音色播报'),
      });
    },
    [pid, persona, reportSpoken],
  );

  // Opening: the stored conversation, else the welcome line spoken once in the page's life.
  const storedLoads = useLatest<Awaited<ReturnType<typeof refreshStored>>>();
  useEffect(() => {
    setHidden(new Set());
    void storedLoads.run(refreshStored, (list) => {
      if (list.length) setMessages(list.map(fromStore));
      else {
        const w = welcomeMessage(persona);
        setMessages([w]);
        speakLine(w.content, `welcome:${pid}`, 'welcome');
      }
    });
    return () => storedLoads.cancel();
    // Once for each persona id: the persona and the speech of that render are the ones opened.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pid]);

  // The quota is fetched at mount unless an own chat source is active; speech stops at unmount.
  useEffect(() => {
    if (!ownLlm) fetchChatQuota().then(setQuota, () => {});
    // At mount only: a source changed later does not fetch the quota again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => () => stopSpeech(), []);
  useEffect(() => {
    if (takeVoiceHotkey()) setVoiceInput(true);
  }, []);
  useEffect(() => {
    listEnd.current?.scrollIntoView?.({ block: 'end' });
  }, [messages, busy]);

  usePageEvent('velq-voice-toggle', (d) => setVoiceInput((v) => (typeof d?.enabled === 'boolean' ? d.enabled : !v)));
  usePageEvent('game-agent-reply', () => {
    void refreshStored().then((list) => {
      if (list.length) setMessages(list.map(fromStore));
    });
  });

  const append = (m: ChatMessageView) => setMessages((list) => [...list, m]);

  const showInsufficient = (q: ChatQuota | null) => {
    setQuota(q);
    append({ id: localId(), role: 'system', content: insufficientMessage(q), timestamp: Date.now() });
    setQuotaDialog(true);
  };

  const sendChat = async (raw: string, typed: boolean) => {
    const text = raw.trim();
    if (busyRef.current || !text) return;
    if (typed) {
      const q = quotaRef.current;
      if (!ownLlm && q && q.available_words <= 0) {
        showInsufficient(q);
        return;
      }
      setInput('');
    }
    append({ id: localId(), role: 'user', content: text, timestamp: Date.now() });
    busyRef.current = true;
    setBusy(true);
    try {
      const history = (await loadHistory(pid)).map((t): Turn => ({ role: roleOf(t.role), content: t.content }));
      await ensureStored(persona);
      await saveMessage('user', text, pid);
      await refreshStored();

      let active = false;
      if (ownVlm) active = ownVision;
      else {
        try {
          active = (await getVisionSession()).active === true;
        } catch {
          active = false;
        }
        rememberVisionActive(active);
      }
      setVisionHint(active);
      const shots = await withScreenshot(active, () => captureForVision());
      const prompt = systemPrompt(name, personaText(persona)) + playtimePromptLine();
      const { result, visionClosed } = await retryWithoutVision(
        (images) => chatWithAi(text, prompt, { history, images }),
        shots.map((s) => s.base64),
      );
      if (visionClosed) setVisionHint(false);

      if (result.quota) setQuota(result.quota);
      const reply = parseReply(result.content, result.emotionId);
      if (reply.text) {
        await saveMessage('assistant', reply.text, pid);
        await refreshStored();
        const m: ChatMessageView = { id: localId(), role: 'assistant', content: reply.text, timestamp: Date.now() };
        if (result.wordsUsed !== undefined) m.wordsUsed = result.wordsUsed;
        append(m);
        if (!call.open || call.speaker) speakLine(reply.text, `chat:${pid}:${m.id}`, 'chat-reply');
        if (reply.emotionId) petEmotion(reply.emotionId, 'single-chat');
      }
    } catch (e) {
      if (isQuotaError(e)) {
        let q = quotaRef.current;
        try {
          q = await fetchChatQuota();
        } catch {
          // the last known quota
        }
        showInsufficient(q);
      } else {
        append({
          id: localId(),
          role: 'assistant',
          content: `错误: ${e instanceof Error ? e.message : String(e)}`,
          timestamp: Date.now(),
        });
      }
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const clearMemory = async () => {
    await clearMessages(pid);
    await refreshStored();
    setHidden(new Set());
    const w = welcomeMessage(persona);
    setMessages([w]);
    speakLine(w.content, `welcome:${pid}:${Date.now()}`, 'welcome');
  };

  const back = () => {
    stopSpeech();
    onBack();
  };

  const storedIds = new Set(stored.map((m) => m.id));
  // A message shown from the store has its store id; one appended here matches the newest stored
  // message of the same role and text.
  const storedMatch = (m: ChatMessageView) =>
    storedIds.has(m.id) || stored.some((s) => s.role === m.role && s.content === m.content);
  const speakingKey = speech.state !== 'idle' ? speech.key : null;
  const openRecharge = () => shell.openRecharge();

  const openCall = () => {
    if (call.open) return;
    voiceBeforeCall.current = voiceInput;
    setVoiceInput(true);
    setCall({ open: true, muted: false, speaker: true });
  };
  const hangUp = () => {
    setCall((c) => ({ ...c, open: false, muted: false }));
    setVoiceInput(voiceBeforeCall.current);
  };

  const quotaBar = (testId: string) => {
    if (ownLlm)
      return (
        <div className="companion-quota" data-testid={testId}>
          {OWN_KEY_QUOTA}
        </div>
      );
    if (!quota) return null;
    const exhausted = quotaState(quota) === 'exhausted';
    const right = (
      <span className="companion-quota-right">
        灵石余额 <strong>{stonesText(quota.stone_balance)}</strong> · 10 灵石 = 1000 字
      </span>
    );
    return exhausted ? (
      <button type="button" className="companion-quota is-exhausted" data-testid={testId} onClick={openRecharge}>
        <span className="companion-error">{quotaBarText(quota)}</span>
        {right}
      </button>
    ) : (
      <div className="companion-quota" data-testid={testId}>
        <span>{quotaBarText(quota)}</span>
        {right}
      </div>
    );
  };

  const stopOnKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      stopSpeech();
    }
  };

  const art = character ? backgroundOf(character.art) : backgroundOf(persona.avatar);
  const stats = chatStats(stored);

  return (
    <div className="companion-stage" data-testid="chat-stage" data-persona={pid} style={art}>
      <div className="companion-stage-info">
        <h2>{name}</h2>
        <div className="companion-tags">
          {(character?.tags ?? []).slice(0, 2).map((t) => (
            <span key={t}>{`#${t}`}</span>
          ))}
        </div>
        <button
          type="button"
          className={`ui-btn ${game.aiActive ? 'ui-btn-primary' : 'ui-btn-ghost'}`}
          title="游戏陪伴 · 跟着战局陪聊"
          onClick={() => void game.setAiActive(!game.aiActive)}
        >
          {game.aiActive ? '陪伴中' : '游戏陪伴'}
        </button>
        <button type="button" className="ui-btn ui-btn-ghost" data-testid="call-button" onClick={openCall}>
          语音通话
        </button>
        <VisionBar
          vision={vision}
          persona={persona}
          builtIn={!!character}
          autoClosed={autoClosed}
          setAutoClosed={setAutoClosed}
          onRecharge={openRecharge}
        />
        {visionHint ? (
          <span className="companion-muted" data-testid="vision-hint">
            视界已开启 · 消息会附带屏幕截图
          </span>
        ) : null}
      </div>
      <section className={`companion-panel${collapsed ? ' is-collapsed' : ''}`} aria-label={`和 ${name} 聊天`}>
        {quotaBar('quota-bar')}
        <header className="companion-panel-head">
          <button type="button" className="ui-btn ui-btn-ghost" onClick={back}>
            返回
          </button>
          <div className="companion-panel-title">
            <h3>{`和 ${name} 聊天`}</h3>
            <span className="companion-muted">
              {character ? `${character.kind} · ${character.voiceTone}` : 'AI 陪伴 · 对话中'}
            </span>
            {voiceInput ? (
              <span className="companion-voice-state" data-testid="voice-state" data-state={voice.voiceState}>
                <span className={`companion-voice-dot is-${voice.voiceState}`} aria-hidden="true" />
                {VOICE_LABELS[voice.voiceState](name)}
              </span>
            ) : null}
          </div>
          {own ? (
            <button
              type="button"
              className="ui-btn ui-btn-ghost"
              onClick={() => {
                stopSpeech();
                onEdit();
              }}
            >
              编辑性格
            </button>
          ) : null}
          <button
            type="button"
            className="ui-btn ui-btn-ghost"
            title="收起 / 展开聊天"
            aria-label="收起 / 展开聊天"
            onClick={() => setCollapsed((c) => !c)}
          >
            <i className={`fas ${collapsed ? 'fa-chevron-up' : 'fa-chevron-down'}`} aria-hidden="true" />
          </button>
        </header>
        {collapsed ? null : (
          <>
            <div className="companion-panel-tabs" role="tablist">
              <button type="button" role="tab" aria-selected={panelTab === 'chat'} onClick={() => setPanelTab('chat')}>
                对话
              </button>
              <button
                type="button"
                role="tab"
                aria-selected={panelTab === 'stats'}
                onClick={() => setPanelTab('stats')}
              >
                统计
              </button>
            </div>
            {panelTab === 'chat' ? (
              <>
                <div className="companion-messages" data-testid="messages">
                  {messages
                    .filter((m) => !hidden.has(m.id))
                    .map((m) => {
                      const speaking = speakingKey === `chat:${pid}:${m.id}`;
                      return (
                        <div key={m.id} className={`companion-msg is-${m.role}`} data-role={m.role}>
                          <div
                            className={`companion-bubble${speaking ? ' is-speaking' : ''}`}
                            {...(speaking
                              ? {
                                  role: 'button',
                                  tabIndex: 0,
                                  title: '正在播放，点击停止',
                                  onClick: () => stopSpeech(),
                                  onKeyDown: stopOnKey,
                                }
                              : {})}
                          >
                            {m.content}
                            {speaking ? <span className="companion-muted">正在播放，点击停止</span> : null}
                          </div>
                          {m.role === 'assistant' && m.wordsUsed !== undefined ? (
                            <span className="companion-muted">{`本次回复 ${m.wordsUsed} 字`}</span>
                          ) : null}
                          {storedMatch(m) ? (
                            <button
                              type="button"
                              className="companion-x"
                              aria-label="隐藏这条消息"
                              onClick={() => setHidden((h) => new Set(h).add(m.id))}
                            >
                              ×
                            </button>
                          ) : null}
                        </div>
                      );
                    })}
                  {voice.voiceState === 'thinking' &&
                  voice.heardText &&
                  messages.at(-1)?.content !== voice.heardText ? (
                    <div className="companion-msg is-user is-pending" data-role="user" data-testid="heard-text">
                      <div className="companion-bubble">{`“${voice.heardText}”`}</div>
                    </div>
                  ) : null}
                  {busy ? (
                    <div className="companion-typing" data-testid="typing">
                      <span />
                      <span />
                      <span />
                    </div>
                  ) : null}
                  <div ref={listEnd} />
                </div>
                {speech.state !== 'idle' ? (
                  <button type="button" className="ui-btn ui-btn-ghost" onClick={() => stopSpeech()}>
                    停止播放
                  </button>
                ) : null}
                {voice.error || speechError ? (
                  <p className="companion-error" role="alert" data-testid="stage-error">
                    {voice.error || speechError}
                  </p>
                ) : null}
                {quota || ownLlm ? quotaBar('quota-bar-input') : null}
                <div className="companion-input">
                  <input
                    value={input}
                    disabled={busy}
                    aria-label="消息"
                    placeholder={voiceInput ? `或直接打字和 ${name} 说...` : `和 ${name} 说点什么...`}
                    onChange={(e) => setInput(e.target.value)}
                    onKeyDown={(e) => {
                      if (isEnterSubmit(e) && !e.shiftKey) {
                        e.preventDefault();
                        void sendChat(input, true);
                      }
                    }}
                  />
                  <button
                    type="button"
                    className="ui-btn ui-btn-primary"
                    disabled={busy}
                    onClick={() => void sendChat(input, true)}
                  >
                    发送
                  </button>
                </div>
              </>
            ) : (
              <StatsTab
                stats={stats}
                stored={stored}
                onRefresh={() => void refreshStored()}
                onClear={() => void clearMemory()}
              />
            )}
          </>
        )}
      </section>
      <CallOverlay
        open={call.open}
        avatar={(character ? character.card : resolveImageSource(persona.avatar)) || undefined}
        name={name}
        relation={character ? character.kind : 'AI 陪伴'}
        state={voice.voiceState}
        say={voice.voiceState === 'thinking' ? voice.heardText : lastSpoken}
        muted={call.muted}
        speaker={call.speaker}
        onMute={() => setCall((c) => ({ ...c, muted: !c.muted }))}
        onSpeaker={() => setCall((c) => ({ ...c, speaker: !c.speaker }))}
        onHangUp={hangUp}
        error={voice.error || undefined}
      />
      <QuotaDialog
        open={quotaDialog}
        quota={quota}
        onClose={() => setQuotaDialog(false)}
        onRecharge={() => {
          setQuotaDialog(false);
          openRecharge();
        }}
      />
    </div>
  );
}

function StatsTab({
  stats,
  stored,
  onRefresh,
  onClear,
}: {
  stats: ReturnType<typeof chatStats>;
  stored: StoredMessage[];
  onRefresh: () => void;
  onClear: () => void;
}) {
  return (
    <div className="companion-stats" data-testid="stats">
      <details open>
        <summary>
          统计概览 <span>{`${stats.total} 条消息`}</span>
        </summary>
        <dl>
          <dt>总消息</dt>
          <dd>{stats.total}</dd>
          <dt>我发送</dt>
          <dd>{stats.mine}</dd>
          <dt>AI 回复</dt>
          <dd>{stats.ai}</dd>
          <dt>总字符数</dt>
          <dd>
            {stats.chars}
            <small>{sizeText(stats.bytes)}</small>
          </dd>
          <dt>平均长度</dt>
          <dd>{`我 ${stats.avgMine} 字 · AI ${stats.avgAi} 字`}</dd>
        </dl>
        {stats.first !== null ? <p className="companion-muted">{`最早: ${stampText(stats.first)}`}</p> : null}
        {stats.last !== null ? <p className="companion-muted">{`最近: ${stampText(stats.last)}`}</p> : null}
      </details>
      <details>
        <summary>对话历史</summary>
        {stored.length === 0 ? (
          <p className="companion-muted">暂无对话记录。</p>
        ) : (
          <ul>
            {stored.map((m) => (
              <li key={m.id}>
                <strong>{m.role === 'user' ? '你' : 'AI'}</strong>{' '}
                <span className="companion-muted">{stampText(m.timestamp)}</span> {historyText(m.content)}
              </li>
            ))}
          </ul>
        )}
      </details>
      <div className="companion-row">
        <button type="button" className="ui-btn ui-btn-ghost" onClick={onRefresh}>
          刷新
        </button>
        <button type="button" className="ui-btn ui-btn-danger" onClick={onClear}>
          清空记忆
        </button>
      </div>
    </div>
  );
}

function QuotaDialog({
  open,
  quota,
  onClose,
  onRecharge,
}: {
  open: boolean;
  quota: ChatQuota | null;
  onClose: () => void;
  onRecharge: () => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  useModal(open, box, { onEscape: onClose });
  if (!open) return null;
  return (
    <div className="ui-mask" style={{ zIndex: LAYERS.DIALOG }} onClick={onClose}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label="灵石不足"
        className="ui-dialog"
        onClick={(e) => e.stopPropagation()}
      >
        <h3 className="ui-dialog-title">灵石不足</h3>
        <p>{quotaDialogLine(quota)}</p>
        <p className="companion-muted">计费口径：按 AI 回复字数计费（10 灵石 / 1000 字）</p>
        <div className="companion-dialog-actions">
          <button type="button" className="ui-btn ui-btn-primary" onClick={onRecharge}>
            去充值
          </button>
          <button type="button" className="ui-btn ui-btn-ghost" onClick={onClose}>
            知道了
          </button>
        </div>
        <p className="companion-muted">完成陪玩订单可获赠 1000 字</p>
      </div>
    </div>
  );
}
