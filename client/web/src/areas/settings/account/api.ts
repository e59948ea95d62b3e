// The account dialog's calls besides the session and partner-profile ones: the partner's bank
// cards. Changes go through the identity gate.

import { apiRequest, path } from '../../../shared/http';
import { apiUrl, identityGate, jsonHeaders } from '../../../shared/session';

export interface BankCard {
  id: number;
  bank_name: string;
  card_no: string;
  holder_name: string;
  is_default: boolean;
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
