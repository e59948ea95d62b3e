// Tells the user a local recognition model is missing, shows its size, downloads it with a
// progress bar and reports when it is ready. Escape and the backdrop close it, except while a
// download runs.
//
//   <ModelDownloadDialog open={open} kind="ocr" reason="启动陪伴需要对局画面的文字识别（OCR 模型）"
//     onClose={() => setOpen(false)} onReady={startCompanion} />

import { useEffect, useRef, useState } from 'react';
import { errorMessage } from '../bridge';
import { useLatest } from '../load';
import { useModal } from '../ui/dialog';
import { LAYERS } from '../ui/layers';
import {
  checkAsrModel,
  checkOcrModel,
  downloadAsrModel,
  downloadOcrModel,
  modelSizeText,
  onAsrModelProgress,
  onOcrModelProgress,
  type ModelFileStatus,
  type ModelKind,
  type ModelProgress,
} from './localModels';

export const MODEL_DIALOG_TEXT: Readonly<Record<ModelKind, { title: string; purpose: string; note: string }>> =
  Object.freeze({
    ocr: {
      title: '下载 OCR 模型',
      purpose: '游戏内文字识别：永劫无间 / 三角洲行动 / PUBG / 无畏契约的击杀信息',
      note: '模型不随安装包分发，下载一次后完全本地运行。',
    },
    asr: {
      title: '下载语音识别模型',
      purpose: '语音转写与唤醒词：对话语音、按住说话、通话录音转写（SenseVoice small）',
      note: '模型不随安装包分发，下载一次后完全离线运行、不上传录音。',
    },
  });

const CHECK_FAILED = '无法检查本地模型状态，请重启应用后重试';
const STILL_MISSING = '下载已结束但模型仍未就绪，请重试或检查网络后重启应用';

type DialogState = 'checking' | 'missing' | 'downloading' | 'ready' | 'error';

interface Check {
  present: boolean;
  size: string;
}

async function check(kind: ModelKind): Promise<Check> {
  let present: boolean;
  let models: ModelFileStatus[];
  if (kind === 'ocr') {
    const s = await checkOcrModel();
    if (s.error) throw new Error(s.error);
    present = s.models_ready === true;
    models = s.models;
  } else {
    const s = await checkAsrModel();
    if (s.error) throw new Error(s.error);
    present = s.ready === true;
    models = s.models;
  }
  const total = (Array.isArray(models) ? models : []).reduce(
    (sum, m) => sum + (Number.isFinite(m?.size) ? m.size : 0),
    0,
  );
  return { present, size: modelSizeText(total) };
}

export interface ModelDownloadDialogProps {
  open: boolean;
  kind: ModelKind;
  reason?: string;
  onClose: () => void;
  onReady?: () => void;
}

export function ModelDownloadDialog({ open, kind, reason, onClose, onReady }: ModelDownloadDialogProps) {
  const [state, setState] = useState<DialogState>('checking');
  const [size, setSize] = useState('');
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState('');
  // The opening's check, and a download with its check after it; closing drops their answers.
  const checks = useLatest<Check>();
  const downloads = useLatest<Check | null>();
  const readyCalled = useRef(false);
  const latestReady = useRef(onReady);
  latestReady.current = onReady;
  const box = useRef<HTMLDivElement>(null);
  const downloading = state === 'downloading';
  useModal(open, box, { onEscape: onClose, escape: !downloading });

  useEffect(() => {
    if (!open) return;
    readyCalled.current = false;
    setState('checking');
    setProgress(0);
    setError('');
    void checks.run(
      () => check(kind),
      (c) => {
        setSize(c.size);
        setState(c.present ? 'ready' : 'missing');
      },
      () => {
        setError(CHECK_FAILED);
        setState('error');
      },
    );
    return () => {
      checks.cancel();
      downloads.cancel();
    };
  }, [open, kind, checks, downloads]);

  useEffect(() => {
    if (!downloading) return;
    const raise = (p: ModelProgress) => {
      const v = typeof p.percentage === 'number' && Number.isFinite(p.percentage) ? Math.round(p.percentage) : null;
      if (v !== null) setProgress((old) => Math.max(old, Math.min(100, v)));
    };
    return kind === 'ocr' ? onOcrModelProgress(raise) : onAsrModelProgress(raise);
  }, [downloading, kind]);

  function startDownload() {
    if (downloading) return;
    setState('downloading');
    setProgress(0);
    setError('');
    void downloads.run(
      () => (kind === 'ocr' ? downloadOcrModel() : downloadAsrModel()).then(() => check(kind).catch(() => null)),
      (c) => {
        if (!c || !c.present) {
          setError(STILL_MISSING);
          setState('error');
          return;
        }
        setSize(c.size);
        setProgress(100);
        setState('ready');
        if (!readyCalled.current) {
          readyCalled.current = true;
          latestReady.current?.();
        }
      },
      (e) => {
        setError(errorMessage(e, '下载失败'));
        setState('error');
      },
    );
  }

  if (!open) return null;
  const text = MODEL_DIALOG_TEXT[kind];
  return (
    <div className="ui-mask" style={{ zIndex: LAYERS.MODEL_DOWNLOAD }} onClick={() => !downloading && onClose()}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby="model-dialog-title"
        className="ui-dialog"
        onClick={(e) => e.stopPropagation()}
        data-state={state}
      >
        <h3 id="model-dialog-title" className="ui-dialog-title">
          {text.title}
        </h3>
        <p className="ui-dialog-text">{text.purpose}</p>
        {reason ? <p className="ui-dialog-note">{reason}</p> : null}
        <div style={{ marginTop: 14, fontSize: 13 }} aria-live="polite">
          {state === 'checking' ? (
            <p className="ui-dialog-text">
              <span className="ui-spinner" aria-hidden="true" /> 正在检查本地模型…
            </p>
          ) : null}
          {state === 'missing' ? (
            <p className="ui-dialog-text" data-testid="model-missing">
              尚未下载{size ? `（合计 ${size}）` : ''}。{text.note}
            </p>
          ) : null}
          {downloading ? (
            <>
              <p className="ui-dialog-text" data-testid="model-progress">
                下载中… {progress > 0 ? `${progress}%` : ''}
              </p>
              <div
                className="ui-progress"
                role="progressbar"
                aria-valuemin={0}
                aria-valuemax={100}
                aria-valuenow={progress}
              >
                <div style={{ width: `${progress}%` }} />
              </div>
            </>
          ) : null}
          {state === 'ready' ? <p className="ui-dialog-text">模型已就绪，可以继续使用。</p> : null}
          {state === 'error' ? (
            <p className="ui-dialog-error" role="alert">
              {error || '下载失败'}
            </p>
          ) : null}
        </div>
        <div className="ui-dialog-actions">
          <button type="button" className="ui-btn ui-btn-ghost" onClick={onClose} disabled={downloading}>
            {state === 'ready' ? '关闭' : '取消'}
          </button>
          {state === 'missing' ? (
            <button type="button" className="ui-btn ui-btn-primary" onClick={startDownload}>
              下载
            </button>
          ) : null}
          {state === 'error' ? (
            <button type="button" className="ui-btn ui-btn-primary" onClick={startDownload}>
              重试
            </button>
          ) : null}
          {state === 'ready' ? (
            <button type="button" className="ui-btn ui-btn-primary" onClick={onClose}>
              完成
            </button>
          ) : null}
        </div>
      </div>
    </div>
  );
}
