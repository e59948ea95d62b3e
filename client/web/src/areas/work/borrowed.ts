// Pieces of other areas that this one needs before they land, under their owners' names and
// behaviour: the voice dialogue's WAV encoder, the arbitration client's case list and the
// after-sales client's request list.

import { apiRequest, queryString } from '../../shared/http';
import { apiUrl, jsonHeaders } from '../../shared/session';

/** 16-bit mono PCM WAV at 16 000 Hz with the 44-byte header. */
export function encodeWav(samples: Float32Array): Uint8Array {
  const n = samples.length;
  const buf = new ArrayBuffer(44 + 2 * n);
  const v = new DataView(buf);
  const text = (at: number, s: string) => {
    for (let i = 0; i < s.length; i++) v.setUint8(at + i, s.charCodeAt(i));
  };
  text(0, 'RIFF');
  v.setUint32(4, 36 + 2 * n, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  v.setUint32(16, 16, true);
  v.setUint16(20, 1, true);
  v.setUint16(22, 1, true);
  v.setUint32(24, 16_000, true);
  v.setUint32(28, 32_000, true);
  v.setUint16(32, 2, true);
  v.setUint16(34, 16, true);
  text(36, 'data');
  v.setUint32(40, 2 * n, true);
  for (let i = 0; i < n; i++) {
    const s = Math.max(-1, Math.min(1, samples[i] ?? 0));
    v.setInt16(44 + 2 * i, s < 0 ? s * 32_768 : s * 32_767, true);
  }
  return new Uint8Array(buf);
}

export interface ArbitrationCase {
  case_id: number;
  case_no?: string;
  stage?: string;
  status?: string;
  title?: string;
  [key: string]: unknown;
}

/** The caller's arbitration cases (arbitration client). */
export const getMyArbitrationCases = (page = 1, pageSize = 10) =>
  apiRequest<{ items?: ArbitrationCase[]; total?: number; page?: number }>(
    apiUrl(`/api/v1/arbitration/mine${queryString({ page, page_size: pageSize })}`),
    { headers: jsonHeaders() },
    '加载评审案件失败',
  );

export const ARBITRATION_STATUS_LABEL: Readonly<Record<string, string>> = Object.freeze({
  init: '立案',
  review: '初审',
  evidence: '举证',
  hearing: '听证',
  jury_vote: '陪审投票',
  judge: '裁决',
  archive: '归档',
});

export const arbitrationStatusLabel = (stage: string) => ARBITRATION_STATUS_LABEL[stage] ?? stage;

export interface AfterSalesRequest {
  id: number;
  order_id?: number;
  status?: string;
  [key: string]: unknown;
}

/** The caller's after-sales requests (support client). */
export const listAfterSales = (q: { status?: string; page?: number; page_size?: number } = {}) =>
  apiRequest<{ items?: AfterSalesRequest[] }>(
    apiUrl(`/api/v1/support/after-sales${queryString({ ...(q.status ? { status: q.status } : {}), page: q.page ?? 1, page_size: q.page_size ?? 20 })}`),
    { headers: jsonHeaders() },
    '查询售后单失败',
  );
