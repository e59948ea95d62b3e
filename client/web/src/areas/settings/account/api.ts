// The account dialog's calls besides the session ones: the signed-in user's partner profile and
// the partner's bank cards. Changes go through the identity gate.

import { apiRequest, HttpError, path } from '../../../shared/http';
import { apiUrl, identityGate, jsonHeaders } from '../../../shared/session';

export interface MyPartnerProfile {
  id: number;
  user_id: number;
  banner_url?: string | null;
  gender?: string | null;
  bio?: string | null;
  interests?: string[] | null;
  [key: string]: unknown;
}

export interface BankCard {
  id: number;
  bank_name: string;
  card_no: string;
  holder_name: string;
  is_default: boolean;
}

/** The user's own partner profile; null when the user has none. */
export async function getMyPartnerProfile(): Promise<MyPartnerProfile | null> {
  try {
    return await apiRequest<MyPartnerProfile>(apiUrl('/api/v1/partner/profile/me'), { headers: jsonHeaders() }, '加载失败');
  } catch (e) {
    if (e instanceof HttpError && e.status === 404) return null;
    throw e;
  }
}

export function updateMyPartnerProfile(fields: Record<string, unknown>): Promise<MyPartnerProfile> {
  return identityGate(() =>
    apiRequest<MyPartnerProfile>(apiUrl('/api/v1/partner/profile'), { method: 'PUT', headers: jsonHeaders(), body: JSON.stringify(fields) }, '更新失败'),
  );
}

export async function listBankCards(): Promise<BankCard[]> {
  const reply = await apiRequest<{ items?: BankCard[] }>(apiUrl('/api/v1/worker/banks'), { headers: jsonHeaders() }, '获取银行卡失败');
  return Array.isArray(reply?.items) ? reply.items : [];
}

export function bindBankCard(bankName: string, cardNo: string): Promise<unknown> {
  return identityGate(() =>
    apiRequest(apiUrl('/api/v1/worker/banks'), { method: 'POST', headers: jsonHeaders(), body: JSON.stringify({ bank_name: bankName, card_no: cardNo }) }, '绑定失败'),
  );
}

export function setDefaultBankCard(id: number): Promise<unknown> {
  return identityGate(() => apiRequest(apiUrl(path`/api/v1/worker/banks/${id}/default`), { method: 'PUT', headers: jsonHeaders() }, '设置默认卡失败', { allowEmptyBody: true }));
}

export function unbindBankCard(id: number): Promise<unknown> {
  return identityGate(() => apiRequest(apiUrl(path`/api/v1/worker/banks/${id}`), { method: 'DELETE', headers: jsonHeaders() }, '解绑失败', { allowEmptyBody: true }));
}
