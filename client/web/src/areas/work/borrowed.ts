// Pieces of other areas that this one needs before they land, under their owners' names and
// behaviour: the arbitration client's case list and the after-sales client's request list.

import { apiRequest, queryString } from '../../shared/http';
import { apiUrl, jsonHeaders } from '../../shared/session';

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
