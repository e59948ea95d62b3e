// The persona editor "创建角色卡" / "编辑角色卡": name, avatar (kept as a data URL in the local
// store), personality preset, voice with preview, and the way to clone the user's own voice.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createAgent, listAgents, updateAgent, type Agent } from '../ai';
import { emit } from '../../shared/events';
import { useLatest } from '../../shared/load';
import { getToken } from '../../shared/session/storage';
import { useApp } from '../../shared/store';
import { LAYERS, useModal } from '../../shared/ui';
import {
  isClonedVoiceId,
  isSpeechEnabled,
  PLATFORM_VOICES,
  speak,
  voicesByCategory,
  type SpeechHandle,
} from '../speech';
import type { ClonedVoice } from '../voicehall';
import { backgroundOf } from './art';
import { CloneDialog } from './CloneDialog';
import { listMyVoices, listPublicVoices } from './clone';
import './events';
import { personaForm, personalityOf, PRESETS, type PersonaForm } from './personas';
import './companion.css';

export interface PersonaEditorProps {
  open: boolean;
  /** The persona to edit; none creates one. */
  agentId?: string | null;
  onClose: () => void;
}

export const PREVIEW_TEXT = '你好，我是你的专属陪玩，随时陪你聊。';
export const SPEECH_OFF_HINT = '已在设置里关闭「AI 语音播报」，打开后即可试听。';
let previewCounter = 0;

function readImage(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => (typeof r.result === 'string' ? resolve(r.result) : reject(new Error('读取图片失败')));
    r.onerror = () => reject(new Error('读取图片失败'));
    r.readAsDataURL(file);
  });
}

/** The label of a current voice that no list offers. */
export const unknownVoiceLabel = (id: string): string =>
  `${id}${isClonedVoiceId(id) ? '（已下架）' : '（不受支持，将用默认音色）'}`;

export function PersonaEditor({ open, agentId = null, onClose }: PersonaEditorProps) {
  const setActiveAgentId = useApp((s) => s.actions.game.setActiveAgentId);
  const showToast = useApp((s) => s.actions.ui.showToast);
  const [editing, setEditing] = useState<Agent | null>(null);
  const [form, setForm] = useState<PersonaForm>(() => personaForm(null));
  const [avatarName, setAvatarName] = useState('');
  const [mine, setMine] = useState<ClonedVoice[]>([]);
  const [publicVoices, setPublicVoices] = useState<ClonedVoice[]>([]);
  const [listsLoaded, setListsLoaded] = useState(false);
  const [previewing, setPreviewing] = useState(false);
  const [previewError, setPreviewError] = useState('');
  const [cloneOpen, setCloneOpen] = useState(false);
  const [clonePanel, setClonePanel] = useState(false);
  const [saving, setSaving] = useState(false);
  const guard = useRef(false);
  const preview = useRef<SpeechHandle | null>(null);
  const box = useRef<HTMLDivElement>(null);

  const stopPreview = () => {
    preview.current?.stop();
    preview.current = null;
    setPreviewing(false);
  };
  const close = () => {
    stopPreview();
    onClose();
  };
  useModal(open, box, { onEscape: close, escape: !cloneOpen });

  // The form, and the voice lists, afresh at every opening; answers after closing are dropped. The
  // reset runs before the opened editor is painted, so it never undoes a click made on it.
  const agentLoads = useLatest<Agent[]>();
  const voiceLoads =
    useLatest<[Awaited<ReturnType<typeof listMyVoices>>, Awaited<ReturnType<typeof listPublicVoices>>]>();
  useLayoutEffect(() => {
    if (!open) return;
    setEditing(null);
    setForm(personaForm(null));
    setAvatarName('');
    setPreviewError('');
    setClonePanel(false);
    setListsLoaded(false);
    setMine([]);
    setPublicVoices([]);
    if (agentId) {
      void agentLoads.run(listAgents, (all) => {
        const a = all.find((x) => x.id === agentId) ?? null;
        if (!a) return;
        setEditing(a);
        setForm(personaForm(a));
      });
    }
    void voiceLoads.run(
      () => Promise.all([listMyVoices(), listPublicVoices()]),
      ([m, p]) => {
        setMine(m);
        setPublicVoices(p);
        setListsLoaded(true);
      },
    );
    const overflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    return () => {
      agentLoads.cancel();
      voiceLoads.cancel();
      document.body.style.overflow = overflow;
    };
  }, [open, agentId, agentLoads, voiceLoads]);

  useEffect(() => () => preview.current?.stop(), []);

  if (!open) return null;

  const set = <K extends keyof PersonaForm>(k: K, value: PersonaForm[K]) => setForm((f) => ({ ...f, [k]: value }));
  const chooseVoice = (id: string) => {
    if (id !== form.voiceId) stopPreview();
    set('voiceId', id);
  };

  const togglePreview = () => {
    if (previewing) return stopPreview();
    setPreviewError('');
    if (!isSpeechEnabled()) {
      setPreviewError(SPEECH_OFF_HINT);
      return;
    }
    const h = speak({
      text: PREVIEW_TEXT,
      key: `voice-preview:${++previewCounter}`,
      source: 'chat-reply',
      voiceId: form.voiceId,
      onError: setPreviewError,
    });
    preview.current = h;
    setPreviewing(true);
    void h.finished.then(() => {
      if (preview.current === h) {
        preview.current = null;
        setPreviewing(false);
      }
    });
  };

  const save = async () => {
    if (guard.current || !form.name.trim() || (agentId && !editing)) return;
    guard.current = true;
    setSaving(true);
    const fields = {
      name: form.name.trim(),
      nickname: form.nickname.trim(),
      avatar: form.avatar.trim(),
      personality: personalityOf(form.presetId, form.customText),
      presetId: form.presetId,
      voiceId: form.voiceId,
    };
    try {
      if (editing) await updateAgent(editing.id, fields);
      else {
        const a = await createAgent(fields);
        setActiveAgentId(a.id);
      }
      stopPreview();
      onClose();
      emit('companion-personas-changed');
    } catch {
      showToast({ message: editing ? '保存角色失败，请重试' : '创建角色失败，请重试', type: 'error' });
    } finally {
      guard.current = false;
      setSaving(false);
    }
  };

  const mineIds = new Set(mine.map((v) => v.voice_id));
  const others = publicVoices.filter((v) => !mineIds.has(v.voice_id));
  const known =
    PLATFORM_VOICES.some((v) => v.id === form.voiceId) ||
    mineIds.has(form.voiceId) ||
    others.some((v) => v.voice_id === form.voiceId);
  const chip = (id: string, label: string, title?: string) => (
    <button
      key={id}
      type="button"
      className={`companion-chip${form.voiceId === id ? ' is-on' : ''}`}
      aria-pressed={form.voiceId === id}
      title={title}
      onClick={() => chooseVoice(id)}
    >
      {label}
    </button>
  );
  const signedIn = !!getToken();

  return (
    <div className="ui-mask" style={{ zIndex: LAYERS.DIALOG }} onClick={close}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={agentId ? '编辑角色卡' : '创建角色卡'}
        className="ui-dialog companion-editor"
        data-testid="persona-editor"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="companion-dialog-head">
          <h3 className="ui-dialog-title">{agentId ? '编辑角色卡' : '创建角色卡'}</h3>
          <button type="button" className="companion-x" title="关闭 (ESC)" aria-label="关闭" onClick={close}>
            ✕
          </button>
        </div>
        <div className="companion-editor-body">
          <label className="companion-avatar-pick">
            <input
              type="file"
              accept="image/*"
              hidden
              data-testid="avatar-file"
              onChange={(e) => {
                const file = e.target.files?.[0];
                e.target.value = '';
                if (!file) return;
                void readImage(file).then(
                  (url) => {
                    set('avatar', url);
                    setAvatarName(file.name);
                  },
                  () => {},
                );
              }}
            />
            {form.avatar ? (
              <>
                <span className="companion-avatar-preview" style={backgroundOf(form.avatar)} />
                <span>{avatarName || '更换头像'}</span>
              </>
            ) : (
              <>
                <span>上传头像</span>
                <span className="companion-muted">竖版 / 方形 均可</span>
              </>
            )}
          </label>
          <label className="companion-field">
            <span>角色名 *</span>
            <input value={form.name} placeholder="例如：梁承聿" onChange={(e) => set('name', e.target.value)} />
          </label>
          <label className="companion-field">
            <span>昵称</span>
            <input value={form.nickname} placeholder="聊天称呼..." onChange={(e) => set('nickname', e.target.value)} />
          </label>
          <div className="companion-field">
            <span>性格</span>
            <div className="companion-chips">
              {PRESETS.map((p) => (
                <button
                  key={p.id}
                  type="button"
                  className={`companion-chip${form.presetId === p.id ? ' is-on' : ''}`}
                  aria-pressed={form.presetId === p.id}
                  title={p.description}
                  onClick={() => set('presetId', p.id)}
                >
                  {`${p.emoji} ${p.name}`}
                </button>
              ))}
            </div>
            {form.presetId === 'custom' ? (
              <textarea
                value={form.customText}
                placeholder="写下性格描述..."
                aria-label="性格描述"
                onChange={(e) => set('customText', e.target.value)}
              />
            ) : null}
          </div>
          <div className="companion-field" data-testid="voice-chips">
            <span>
              音色<span className="companion-muted">（进对话时会用这个音色说欢迎语）</span>
            </span>
            <div className="companion-chips">
              {listsLoaded && !known
                ? chip(form.voiceId, unknownVoiceLabel(form.voiceId), '当前音色不在可选列表里，保持原值不变')
                : null}
              {voicesByCategory().flatMap((g) =>
                g.voices.map((v) => chip(v.id, v.name, `${g.category} · ${v.description}`)),
              )}
            </div>
            {mine.length ? (
              <div className="companion-chips" title="我克隆的音色">
                <span className="companion-muted">我的音色</span>
                {mine.map((v) => chip(v.voice_id, v.name, '我克隆的音色'))}
              </div>
            ) : null}
            {others.length ? (
              <div className="companion-chips" title="音色市场公开的复刻音色">
                <span className="companion-muted">公开音色</span>
                {others.map((v) => chip(v.voice_id, v.name, '音色市场公开的复刻音色'))}
              </div>
            ) : null}
            <div className="companion-row">
              <button type="button" className="ui-btn ui-btn-ghost" onClick={togglePreview}>
                {previewing ? '停止' : '试听'}
              </button>
              {signedIn ? (
                <button type="button" className="ui-btn ui-btn-ghost" onClick={() => setClonePanel((v) => !v)}>
                  克隆我的音色
                </button>
              ) : null}
            </div>
            {clonePanel && signedIn ? (
              <div className="companion-clone-panel">
                <strong>克隆音色</strong>
                <span className="companion-muted">上传 3~5 段示例音频，AI 会学习你的音色</span>
                <button type="button" className="companion-drop" onClick={() => setCloneOpen(true)}>
                  <span>打开声音克隆</span>
                  <span className="companion-muted">支持 mp3 / wav / m4a，单段 ≤ 10MB</span>
                </button>
                <span className="companion-muted">
                  20 灵石 / 次，克隆完成后直接选中新音色；音色 1 年未使用自动下架，删除不退费。
                </span>
                <button type="button" className="ui-btn ui-btn-primary" onClick={() => setCloneOpen(true)}>
                  开始克隆
                </button>
              </div>
            ) : null}
          </div>
        </div>
        <div className="companion-editor-foot">
          {previewError ? (
            <p className="companion-error" role="alert">
              {previewError}
            </p>
          ) : (
            <p className="companion-muted">
              头像图片以 <strong>dataURL</strong> 存在本机角色库，不会上传服务器；<strong>试听</strong>
              会调用服务端语音合成，需要先在设置里打开「AI 语音播报」。
            </p>
          )}
          <div className="companion-dialog-actions">
            <button type="button" className="ui-btn ui-btn-ghost" onClick={close}>
              取消
            </button>
            <button
              type="button"
              className="ui-btn ui-btn-primary"
              disabled={!form.name.trim() || saving || (!!agentId && !editing)}
              onClick={() => void save()}
            >
              {agentId ? '保存' : '创建角色'}
            </button>
          </div>
        </div>
        <CloneDialog
          open={cloneOpen}
          onClose={() => setCloneOpen(false)}
          onCloned={(voiceId) => {
            chooseVoice(voiceId);
            void listMyVoices().then(setMine);
          }}
        />
      </div>
    </div>
  );
}
