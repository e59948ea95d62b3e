// The order-recordings calls: recorded orders, an order's segments, one segment's audio, an
// order's archive, and the evidence links of a segment.

import { apiRequest, fetchWithTimeout, filterDetail, HttpError, path, queryString } from '../http';
import { apiUrl, bearerHeader, jsonHeaders } from '../session';

export interface RecordingOrder {
  order_id: number;
  game?: string | null;
  order_created_at?: string | null;
  buyer_nickname?: string | null;
  partner_name?: string | null;
  total_duration_ms?: number;
  recording_live?: boolean;
  retention_until?: string | null;
  retention_frozen?: boolean;
  evidence_active?: boolean;
}

export interface EvidenceLink {
  target_kind: string;
  target_id: number;
}

export interface RecordingSegment {
  id: number;
  recorded_at?: string;
  evidence_links?: EvidenceLink[];
}

export interface EvidenceTarget {
  kind: 'arbitration' | 'after_sales';
  id: number;
}

const get = <T>(url: string, leadIn: string) => apiRequest<T>(apiUrl(url), { headers: jsonHeaders() }, leadIn);

export const myRecordedOrders = (page = 1, pageSize = 20) =>
  get<{ items?: RecordingOrder[]; page?: number; total?: number }>(
    `/api/v1/voice-audios/my-orders${queryString({ page, page_size: pageSize })}`,
    '加载录音历史失败',
  );

export async function orderSegments(orderId: number): Promise<RecordingSegment[]> {
  const r = await get<{ items?: RecordingSegment[] }>(
    path`/api/v1/voice-audios/my-orders/${orderId}/segments`,
    '加载录音分段失败',
  );
  return r?.items ?? [];
}

const evidencePath = (segmentId: number) => path`/api/v1/voice-audios/segments/${segmentId}/evidence`;

export const attachEvidence = (segmentId: number, t: EvidenceTarget) =>
  apiRequest<{ link?: EvidenceLink }>(
    apiUrl(evidencePath(segmentId)),
    { method: 'POST', headers: jsonHeaders(), body: JSON.stringify({ target_kind: t.kind, target_id: t.id }) },
    '提交录音证据失败',
  );

export const detachEvidence = (segmentId: number, link: EvidenceLink) =>
  apiRequest<unknown>(
    apiUrl(`${evidencePath(segmentId)}${queryString({ target_kind: link.target_kind, target_id: link.target_id })}`),
    { method: 'DELETE', headers: bearerHeader() },
    '撤销录音证据失败',
    { allowEmptyBody: true },
  );

export async function evidenceLinks(segmentId: number): Promise<EvidenceLink[]> {
  const r = await get<{ items?: EvidenceLink[] }>(evidencePath(segmentId), '加载录音证据失败');
  return r?.items ?? [];
}

// ---------------------------------------------------------------- files

const RESERVED = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;

/** A name a saved file may carry: no separators, controls, reserved device names or trailing dot/blank. */
export function isSafeFileName(name: string): boolean {
  if (!name || name === '.' || name === '..') return false;
  // eslint-disable-next-line no-control-regex
  if (/[\\/:\u0000-\u001f\u007f]/.test(name)) return false;
  if (/[. ]$/.test(name)) return false;
  const stem = name.split('.')[0] ?? '';
  return !RESERVED.test(stem);
}

const unquote = (s: string) => s.trim().replace(/^"(.*)"$/, '$1');

/** The file name of a Content-Disposition header, when safe; else the fallback. */
export function dispositionName(header: string | null, fallback: string): string {
  if (header) {
    const ext = /filename\*\s*=\s*([^;]+)/i.exec(header);
    if (ext) {
      let v = unquote(ext[1]!).replace(/^UTF-8''/i, '');
      try {
        v = decodeURIComponent(v);
      } catch {
        v = '';
      }
      if (isSafeFileName(v)) return v;
    }
    const plain = /filename\s*=\s*("[^"]*"|[^;]+)/i.exec(header);
    if (plain) {
      const v = unquote(plain[1]!);
      if (isSafeFileName(v)) return v;
    }
  }
  return fallback;
}

export interface DownloadedFile {
  blob: Blob;
  name: string;
}

async function download(url: string, leadIn: string, fallback: string): Promise<DownloadedFile> {
  const reply = await fetchWithTimeout(apiUrl(url), { headers: bearerHeader() });
  if (!reply.ok) {
    let detail: string | undefined;
    let code: string | undefined;
    try {
      const body = (await reply.json()) as { detail?: unknown; code?: unknown };
      detail = filterDetail(body?.detail);
      code = typeof body?.code === 'string' ? body.code : undefined;
    } catch {
      detail = undefined;
    }
    throw new HttpError(detail ?? `${leadIn} (${reply.status})`, reply.status, code);
  }
  return { blob: await reply.blob(), name: dispositionName(reply.headers.get('Content-Disposition'), fallback) };
}

export const segmentFile = (id: number) =>
  download(path`/api/v1/voice-audios/segments/${id}/file`, '获取录音文件失败', `recording-${id}.bin`);

export const orderArchive = (orderId: number) =>
  download(path`/api/v1/voice-audios/my-orders/${orderId}/export`, '导出录音失败', `order-${orderId}-recordings.zip`);

export function saveFile(f: DownloadedFile): void {
  const url = URL.createObjectURL(f.blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = f.name;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  URL.revokeObjectURL(url);
}
