// Entry points to the local recognition models (OCR and speech recognition): readiness checks
// that never throw, downloads that join a running one, and their progress events.
//
//   const s = await checkOcrModel();            // s.models_ready, s.runtime_ready, s.error
//   const off = onOcrModelProgress((p) => setPercent(p.percentage ?? 0));
//   await downloadOcrModel();

import * as cmd from '../../generated/commands';
import type { AsrModelCheck, OcrModelCheck } from '../../generated/commands';
import type { ModelDownloadProgress } from '../../generated/events';
import { subscribeAppEvent } from '../boot/appEvent';
import { emit } from '../events';

export type { ModelFileStatus, OcrRuntime } from '../../generated/commands';

export type ModelKind = 'ocr' | 'asr';

/** The back end's check, or a stand-in carrying `error` when the check itself failed. */
export type OcrModelStatus = OcrModelCheck & { error?: string };
export type AsrModelStatus = AsrModelCheck & { error?: string };

/** A download's progress as the back end reports it (the event data without name and message). */
export type ModelProgress = Pick<ModelDownloadProgress, 'status' | 'file' | 'current' | 'total' | 'percentage'>;

export async function checkOcrModel(): Promise<OcrModelStatus> {
  try {
    return await cmd.checkOcrModel();
  } catch {
    return {
      ready: false,
      models_ready: false,
      runtime_ready: false,
      runtime: { available: false, path: null, source: null, message: '无法检查 DirectML 运行库' },
      models: [],
      error: '无法检查 OCR 依赖。请重启应用后重试，仍失败请重新安装最新版客户端。',
    };
  }
}

export async function checkAsrModel(): Promise<AsrModelStatus> {
  let answer: unknown;
  try {
    answer = await cmd.checkAsrModel();
  } catch {
    return { ready: false, models: [], error: '无法检查语音识别模型状态' };
  }
  if (!answer || typeof answer !== 'object' || typeof (answer as AsrModelStatus).ready !== 'boolean') {
    return { ready: false, models: [], error: '语音识别模型状态返回异常' };
  }
  return answer as AsrModelStatus;
}

const running = new Map<ModelKind, Promise<void>>();

function download(kind: ModelKind): Promise<void> {
  const existing = running.get(kind);
  if (existing) return existing;
  const job = (kind === 'ocr' ? cmd.downloadOcrModel() : cmd.downloadAsrModel())
    .then(() => undefined)
    .finally(() => running.delete(kind));
  running.set(kind, job);
  return job;
}

export const downloadOcrModel = () => download('ocr');
export const downloadAsrModel = () => download('asr');

function onProgress(kind: ModelKind, listener: (p: ModelProgress) => void): () => void {
  return subscribeAppEvent('ModelDownloadProgress', (p) => {
    if (!p || p.name !== kind) return;
    const { status, file, current, total, percentage } = p;
    listener({ status, file, current, total, percentage });
  });
}

export const onOcrModelProgress = (l: (p: ModelProgress) => void) => onProgress('ocr', l);
export const onAsrModelProgress = (l: (p: ModelProgress) => void) => onProgress('asr', l);

export const MODEL_DOWNLOAD_REQUEST = 'velq-model-download-request' as const;

/** Asks the main window to open the model download dialog. */
export function requestModelDownload(kind: ModelKind, reason?: string): void {
  emit(MODEL_DOWNLOAD_REQUEST, reason === undefined ? { kind } : { kind, reason });
}

export function isOcrModelMissingMessage(text: string | null | undefined): boolean {
  const t = text ?? '';
  return t.includes('OCR') && t.includes('模型') && (t.includes('未下载') || t.includes('缺失'));
}

/** Total size text of a byte count: "1.5 GB", "约 143 MB", "512 KB", or empty. */
export function modelSizeText(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '';
  if (bytes >= 1024 ** 3) return `${(bytes / 1024 ** 3).toFixed(1)} GB`;
  if (bytes >= 1024 ** 2) return `约 ${Math.round(bytes / 1024 ** 2)} MB`;
  return `${Math.round(bytes / 1024)} KB`;
}

/** Recognises a screen region given as fractions of the screen; empty text when the call fails. */
export async function ocrRegion(x: number, y: number, w: number, h: number): Promise<string> {
  try {
    const r: unknown = await cmd.captureAndOcr({ x, y, w, h });
    if (typeof r === 'string') return r.trim();
    const text = r && typeof r === 'object' ? (r as { text?: unknown }).text : undefined;
    return typeof text === 'string' ? text.trim() : '';
  } catch {
    return '';
  }
}
