// The account dialog's calls besides the session ones: the signed-in user's partner profile (the
// bank-card calls are the money area's). Changes go through the identity gate.

import { apiRequest, HttpError } from '../../../shared/http';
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
