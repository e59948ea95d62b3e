// The about tab's work outside React: the update check, the sidecar statuses and the log upload.

import {
  checkUpdate,
  exitForUpdate,
  getAsrStatus,
  getOcrStatus,
  killAsr,
  killOcr,
  startAsr,
  startOcr,
  uploadLogs,
  type SidecarStatus,
} from '../../generated/commands';
import { errorMessage } from '../../shared/bridge';
import { fetchWithTimeout, filterDetail, readJsonBody } from '../../shared/http';
import { apiUrl } from '../../shared/session';

export type UpdateState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'upToDate' }
  | { kind: 'available'; version: string }
  | { kind: 'updating' }
  | { kind: 'error' };

/** A forced check (a recent failed installation never holds it back); never throws. */
export async function runUpdateCheck(): Promise<UpdateState> {
  try {
    const info = await checkUpdate({ force: true });
    if (info === null || info === undefined) return { kind: 'upToDate' };
    return { kind: 'available', version: typeof info.version === 'string' ? info.version : '' };
  } catch {
    return { kind: 'error' };
  }
}

/** Hands over to the updater (the back end exits); a failure is the "error" state. */
export async function runUpdate(): Promise<UpdateState> {
  try {
    await exitForUpdate();
    return { kind: 'updating' };
  } catch {
    return { kind: 'error' };
  }
}

export type SidecarKind = 'ocr' | 'asr';

export interface SidecarStatuses {
  ocr: SidecarStatus | null;
  asr: SidecarStatus | null;
}

/** Both statuses asked together; a failed one keeps its previous value. */
export async function readSidecars(previous: SidecarStatuses): Promise<SidecarStatuses> {
  const [ocr, asr] = await Promise.allSettled([getOcrStatus(), getAsrStatus()]);
  return {
    ocr: ocr.status === 'fulfilled' ? ocr.value : previous.ocr,
    asr: asr.status === 'fulfilled' ? asr.value : previous.asr,
  };
}

const ACTIONS: Record<SidecarKind, { start: () => Promise<null>; kill: () => Promise<null> }> = {
  ocr: { start: startOcr, kill: killOcr },
  asr: { start: startAsr, kill: killAsr },
};

/** Starts or stops a program; never throws. The failure's text (the back end's reason), else null. */
export async function sidecarAction(kind: SidecarKind, action: 'start' | 'kill'): Promise<string | null> {
  try {
    await ACTIONS[kind][action]();
    return null;
  } catch (e) {
    return errorMessage(e, action === 'start' ? '启动失败' : '停止失败');
  }
}

export const NO_LOGS = '暂无日志';
export const LOGS_UPLOADED = '日志上传成功';
export const UPLOAD_FAILED = '上传失败';

/** Sends the stored application log; blank logs fail with "暂无日志" before any request. The
 *  upload carries no authorization (it must work for a user who cannot sign in). */
export async function uploadAppLogs(): Promise<void> {
  const content = await uploadLogs();
  if (typeof content !== 'string' || content.trim() === '') throw new Error(NO_LOGS);
  const reply = await fetchWithTimeout(apiUrl('/api/v1/logs/upload'), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ content }),
  });
  if (reply.status >= 200 && reply.status <= 299) return;
  let detail: string | undefined;
  try {
    const body = await readJsonBody(reply);
    detail = body && typeof body === 'object' ? filterDetail((body as Record<string, unknown>)['detail']) : undefined;
  } catch {
    detail = undefined;
  }
  throw new Error(detail ?? `请求失败 (${reply.status})`);
}

/** The text shown after an upload attempt. */
export async function uploadResultText(): Promise<{ ok: boolean; text: string }> {
  try {
    await uploadAppLogs();
    return { ok: true, text: LOGS_UPLOADED };
  } catch (e) {
    const m = e instanceof Error ? e.message : typeof e === 'string' ? e : '';
    return { ok: false, text: m || UPLOAD_FAILED };
  }
}
