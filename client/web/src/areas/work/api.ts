// The workbench's own calls: online status, duty games and trial calls. The order calls are the
// market's order client.
//
//   const ok = await setOnlineStatus('online');
//   const { items } = await pendingTrials();

import { apiRequest, fetchWithTimeout, path } from '../../shared/http';
import { pageStore } from '../../shared/boot';
import { emit } from '../../shared/events';
import { apiUrl, getToken, jsonHeaders } from '../../shared/session';
import type { TrialRequest } from '../../shared/store';

const send = <T>(method: string, url: string, body: unknown, leadIn: string) =>
  apiRequest<T>(apiUrl(url), { method, headers: jsonHeaders(), body: JSON.stringify(body) }, leadIn, {
    allowEmptyBody: true,
  });

export const setOnlineGames = (games: string[]) =>
  send<{ online_games?: string[]; online_status?: string }>(
    'PUT',
    '/api/v1/partner/online-games',
    { games },
    '保存接单设置失败',
  );

export const pendingTrials = () =>
  apiRequest<{ items?: TrialRequest[] }>(
    apiUrl('/api/v1/trial-session/pending'),
    { headers: jsonHeaders() },
    '请求失败',
  );

export const respondTrial = (id: number, action: 'accept' | 'reject') =>
  send<unknown>('POST', path`/api/v1/trial-session/${id}/respond`, { action }, '请求失败');

export const closeTrial = (id: number) =>
  send<unknown>('POST', path`/api/v1/trial-session/${id}/close`, {}, '请求失败');

// ---------------------------------------------------------------- online status

let sequence = 0;
let inFlight = 0;

/** Whether an online-status request is running (the heartbeat skips its beat then). */
export const onlineStatusInFlight = () => inFlight > 0;

export const DEPOSIT_FALLBACK = '请先缴纳保证金后上线接单';

/** Sends the status; only the latest request may write the store. Never throws. */
export async function setOnlineStatus(status: string, keepalive = false): Promise<boolean> {
  const mine = ++sequence;
  inFlight++;
  const store = () => pageStore()?.getState().actions.workbench;
  try {
    const reply = await fetchWithTimeout(apiUrl('/api/v1/partner/online-status'), {
      method: 'PUT',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${getToken() ?? ''}` },
      body: JSON.stringify({ online_status: status }),
      keepalive,
    });
    if (reply.ok) {
      if (mine === sequence) store()?.setOnlineStatus(status);
      return true;
    }
    let body: { code?: unknown; detail?: unknown } = {};
    try {
      body = (await reply.json()) as typeof body;
    } catch {
      body = {};
    }
    if (reply.status === 403 && body?.code === 'DEPOSIT_REQUIRED') {
      if (mine === sequence) store()?.setOnlineStatus('offline');
      emit('deposit-required', {
        service_type: 'play',
        message: typeof body.detail === 'string' && body.detail ? body.detail : DEPOSIT_FALLBACK,
      });
      return false;
    }
    console.warn('[online-status] online status update failed', { status: reply.status, requestedStatus: status });
    return false;
  } catch (error) {
    console.warn('[online-status] online status update error', { error, requestedStatus: status });
    return false;
  } finally {
    inFlight--;
  }
}
