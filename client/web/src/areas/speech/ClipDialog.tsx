// "添加到本地": a kill or death clip for one game, synthesised from text or uploaded as an MP3.

import { useRef, useState } from 'react';
import { synthesize } from '../ai';
import { useApp } from '../../shared/store';
import { LAYERS, useModal } from '../../shared/ui';
import {
  fromBase64,
  MAX_CLIP_BYTES,
  playIfPlayable as tryPlay,
  MAX_CLIP_MB,
  MAX_TTS_TEXT,
  mp3Refusal,
  saveClip,
  toBase64,
  ttsFileName,
  type ClipEvent,
} from './clips';
import { DEFAULT_VOICE_ID, voicesByCategory } from './voices';

export interface ClipDialogProps {
  open: boolean;
  game: string | null;
  event: ClipEvent | null;
  onClose(): void;
  onAdded(): void;
}

type Mode = 'tts' | 'upload';
interface Synthesised {
  text: string;
  voice: string;
  speed: number;
  audio: string;
}

const errorText = (e: unknown, fallback: string) =>
  e instanceof Error && e.message ? e.message : typeof e === 'string' && e ? e : fallback;

export function ClipDialog({ open, game, event, onClose, onAdded }: ClipDialogProps) {
  const toast = useApp((s) => s.actions.ui.showToast);
  const [mode, setMode] = useState<Mode>('tts');
  const [text, setText] = useState('');
  const [voice, setVoice] = useState(DEFAULT_VOICE_ID);
  const [speed, setSpeed] = useState(1);
  const [file, setFile] = useState<File | null>(null);
  const [synthBusy, setSynthBusy] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const last = useRef<Synthesised | null>(null);
  const objectUrl = useRef<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const busy = synthBusy || submitting;

  const close = () => {
    if (busy) return;
    onClose();
  };
  useModal(open, box, { onEscape: close, escape: !busy });

  const fail = (message: string) => toast({ message, type: 'error' });

  const reset = () => {
    setText('');
    setFile(null);
    setSpeed(1);
    setVoice(DEFAULT_VOICE_ID);
    setMode('tts');
    last.current = null;
  };

  /** The synthesised audio for the current text, voice and speed (reused while they stay). */
  const synthesised = async (): Promise<string | null> => {
    const t = text.trim();
    const l = last.current;
    if (l && l.text === t && l.voice === voice && l.speed === speed) return l.audio;
    setSynthBusy(true);
    try {
      const r = await synthesize(t, { voice, speed });
      if (!r.success || !r.audio_base64) {
        fail(r.error || '语音合成失败');
        return null;
      }
      last.current = { text: t, voice, speed, audio: r.audio_base64 };
      return r.audio_base64;
    } catch (e) {
      fail(errorText(e, '语音合成失败'));
      return null;
    } finally {
      setSynthBusy(false);
    }
  };

  const pickFile = (f: File | null) => {
    if (!f) return setFile(null);
    const refusal = mp3Refusal(f);
    if (refusal) {
      fail(refusal);
      setFile(null);
      return;
    }
    setFile(f);
  };

  const preview = async () => {
    if (busy) return;
    if (mode === 'upload') {
      if (!file) return fail('请选择 MP3 文件');
      if (objectUrl.current) URL.revokeObjectURL(objectUrl.current);
      objectUrl.current = URL.createObjectURL(file);
      if (!(await tryPlay(objectUrl.current))) fail('试听失败，请确认文件是有效的 MP3 音频');
      return;
    }
    if (!text.trim()) return fail('请输入文本内容');
    const audio = await synthesised();
    if (audio && !(await tryPlay(`data:audio/mpeg;base64,${audio}`))) fail('试听失败，请确认合成结果有效');
  };

  const add = async () => {
    if (busy) return;
    if (mode === 'upload' && !file) return fail('请选择 MP3 文件');
    if (mode === 'tts' && !text.trim()) return fail('请输入文本内容');
    if (!game || !event) return fail('缺少游戏/事件上下文，无法添加到本地');
    setSubmitting(true);
    try {
      await submit();
    } finally {
      setSubmitting(false);
    }
  };

  const submit = async () => {
    let name: string;
    let bytes: Uint8Array;
    if (mode === 'upload') {
      name = file!.name;
      bytes = new Uint8Array(await file!.arrayBuffer());
    } else {
      const audio = await synthesised();
      if (!audio) return;
      bytes = fromBase64(audio);
      if (bytes.length > MAX_CLIP_BYTES) return fail(`合成音频超过 ${MAX_CLIP_MB} MB 限制`);
      name = ttsFileName(text.trim(), Date.now());
    }
    try {
      await saveClip(name, toBase64(bytes), game!, event!);
      toast({ message: `已添加到本地：${name}`, type: 'success' });
      reset();
      onClose();
      onAdded();
    } catch (e) {
      fail(errorText(e, '添加到本地失败'));
    }
  };

  if (!open) return null;
  return (
    <div className="ui-mask" style={{ zIndex: LAYERS.DIALOG }} onClick={close} data-testid="clip-dialog-mask">
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby="clip-dialog-title"
        className="ui-dialog speech-clip-dialog"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="speech-dialog-head">
          <h3 id="clip-dialog-title" className="ui-dialog-title">
            添加到本地
          </h3>
          <button type="button" className="ui-btn ui-btn-ghost" aria-label="关闭" onClick={close} disabled={busy}>
            ✕
          </button>
        </div>
        <p className="ui-dialog-text">只保存到本机，游戏内按下面的游戏与事件播报</p>
        <p className="speech-location" data-testid="clip-location">
          将添加到本地：{game ?? ''} · {event ?? ''}
        </p>
        <div className="speech-modes" role="tablist">
          <button
            type="button"
            role="tab"
            aria-selected={mode === 'tts'}
            className={mode === 'tts' ? 'active' : ''}
            onClick={() => setMode('tts')}
            disabled={busy}
          >
            AI 合成
          </button>
          <button
            type="button"
            role="tab"
            aria-selected={mode === 'upload'}
            className={mode === 'upload' ? 'active' : ''}
            onClick={() => setMode('upload')}
            disabled={busy}
          >
            上传 MP3
          </button>
        </div>
        {mode === 'tts' ? (
          <div className="speech-form">
            <textarea
              aria-label="文本内容"
              maxLength={MAX_TTS_TEXT}
              value={text}
              onChange={(e) => setText(e.target.value.slice(0, MAX_TTS_TEXT))}
              rows={3}
            />
            <span className="speech-counter">
              {text.length}/{MAX_TTS_TEXT}
            </span>
            <label>
              音色
              <select aria-label="音色" value={voice} onChange={(e) => setVoice(e.target.value)}>
                {voicesByCategory().map((g) => (
                  <optgroup key={g.category} label={g.category}>
                    {g.voices.map((v) => (
                      <option key={v.id} value={v.id}>
                        {v.name}
                      </option>
                    ))}
                  </optgroup>
                ))}
              </select>
            </label>
            <label>
              语速 <span data-testid="clip-speed">{speed.toFixed(1)}x</span>
              <input
                aria-label="语速"
                type="range"
                min={0.5}
                max={2}
                step={0.1}
                value={speed}
                onChange={(e) => setSpeed(Math.round(Number(e.target.value) * 10) / 10)}
              />
            </label>
          </div>
        ) : (
          <div className="speech-form">
            <input
              aria-label="MP3 文件"
              type="file"
              accept=".mp3,audio/mpeg"
              onChange={(e) => pickFile(e.target.files?.[0] ?? null)}
            />
            {file ? <span className="speech-file">{file.name}</span> : null}
          </div>
        )}
        <div className="ui-dialog-actions">
          <button type="button" className="ui-btn ui-btn-ghost" onClick={close} disabled={busy}>
            取消
          </button>
          <button type="button" className="ui-btn ui-btn-ghost" onClick={() => void preview()} disabled={busy}>
            {synthBusy && !submitting ? '生成中...' : '试听'}
          </button>
          <button type="button" className="ui-btn ui-btn-primary" onClick={() => void add()} disabled={busy}>
            {submitting ? '提交中...' : '添加到本地'}
          </button>
        </div>
      </div>
    </div>
  );
}
