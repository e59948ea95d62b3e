// The examiner client: assessments under /api/v1/examiner, the examiner profile and the live
// message socket. Failures are `ExaminerApiError` with the reply's status and its `detail`.
//
//   const { examiner_items, partner_items } = await listMine();
//   await claim(12);   // 409: taken by another examiner

import { fetchWithTimeout } from '../../../shared/http';
import { apiUrl, jsonHeaders } from '../../../shared/session';
import { subscribeSocket } from '../../../shared/socket';
import type { AssessmentPricing, PriceUpdate, RubricKey } from './rules';

export const PREFIX = '/api/v1/examiner';
export const ASSESSMENT_SOCKET = `${PREFIX}/ws/examiner-assessment`;

export class ExaminerApiError extends Error {
  readonly status: number;
  constructor(status: number, message: string) {
    super(message);
    this.name = 'ExaminerApiError';
    this.status = status;
  }
}

export interface ExaminerProfile {
  nickname?: string | null;
  phone?: string | null;
  bio?: string | null;
  avatar_url?: string | null;
  status?: string | null;
  reject_reason?: string | null;
  [key: string]: unknown;
}

export interface Assessment {
  id: number;
  status?: string;
  exam_application_id?: number | null;
  partner_id?: number | null;
  target_level?: string | null;
  applicant_user_id?: number | null;
  applicant_nickname?: string | null;
  applicant_avatar_url?: string | null;
  examiner_user_id?: number | null;
  examiner_nickname?: string | null;
  examiner_avatar_url?: string | null;
  total_score?: number | null;
  decision_note?: string | null;
  review_reason?: string | null;
  room_mode?: 'external' | 'webrtc' | string | null;
  room_url?: string | null;
  role?: 'examiner' | 'partner';
  [key: string]: unknown;
}

export interface AvailableAssessment {
  id: number;
  applicant_user_id?: number | null;
  applicant_nickname?: string | null;
  applicant_name?: string | null;
  applicant_avatar_url?: string | null;
  partner_id?: number | null;
  level?: string | null;
  target_level?: string | null;
  game?: string | null;
  game_name?: string | null;
  games?: string[] | null;
  fee?: number | null;
  fee_free?: boolean;
}

export interface AssessmentMessage {
  id: number;
  content?: string;
  [key: string]: unknown;
}

export interface Decision extends Record<RubricKey, number> {
  note: string;
  price_updates?: Record<string, PriceUpdate>;
}

async function detailOf(r: Response): Promise<string | null> {
  try {
    const body: unknown = JSON.parse(await r.text());
    const d = (body as { detail?: unknown } | null)?.detail;
    return typeof d === 'string' && d !== '' ? d : null;
  } catch {
    return null;
  }
}

async function call<T>(method: string, path: string, body?: unknown, fallback = '考核请求失败'): Promise<T> {
  const r = await fetchWithTimeout(apiUrl(path), {
    method,
    headers: jsonHeaders(),
    ...(body === undefined ? {} : { body: JSON.stringify(body) }),
  });
  if (!r.ok) throw new ExaminerApiError(r.status, (await detailOf(r)) ?? fallback);
  const text = await r.text();
  return (text === '' ? null : JSON.parse(text)) as T;
}

const a = (id: number, rest = '') => `${PREFIX}/assessments/${encodeURIComponent(String(id))}${rest}`;

export const listMine = () =>
  call<{ examiner_items?: Assessment[]; partner_items?: Assessment[] }>('GET', `${PREFIX}/assessments`);
export const listAvailable = () => call<AvailableAssessment[]>('GET', `${PREFIX}/assessments/available`);
export const requestAssessment = () => call<unknown>('POST', `${PREFIX}/assessments/request`, {});
export const claim = (id: number) => call<Assessment>('POST', a(id, '/claim'));
export const confirmStart = (id: number) => call<Assessment>('POST', a(id, '/confirm'));
export const loadMessages = (id: number) => call<{ items?: AssessmentMessage[] }>('GET', a(id, '/messages'));
export const sendMessage = (id: number, content: string) =>
  call<AssessmentMessage>('POST', a(id, '/messages'), { content });
export const loadPricing = (id: number) => call<AssessmentPricing>('GET', a(id, '/pricing'));
export function decide(id: number, d: Decision) {
  const { price_updates, ...rest } = d;
  return call<Assessment>(
    'POST',
    a(id, '/decision'),
    price_updates && Object.keys(price_updates).length ? { ...rest, price_updates } : rest,
  );
}
export const uploadFrame = (id: number, frame: string) => call<unknown>('PUT', a(id, '/frame'), { frame });
export const setRoom = (id: number, mode: 'external' | 'webrtc', platform: string, url: string) =>
  call<Assessment>('PUT', a(id, '/room'), { mode, platform, url });

/** My examiner profile; any failure reads "未找到考官资料". */
export async function myExaminerProfile(): Promise<ExaminerProfile> {
  try {
    return await call<ExaminerProfile>('GET', `${PREFIX}/profile/me`, undefined, '未找到考官资料');
  } catch (e) {
    throw new ExaminerApiError(e instanceof ExaminerApiError ? e.status : 0, '未找到考官资料');
  }
}
export const saveExaminerProfile = (existing: boolean, p: { nickname: string; phone: string; bio: string }) =>
  call<ExaminerProfile>(existing ? 'PUT' : 'POST', `${PREFIX}/profile`, p, '请求失败');

/** Live assessment messages: (assessment id, message) for each {type: "message"} frame. */
export function subscribeAssessmentMessages(
  onMessage: (assessmentId: number, message: AssessmentMessage) => void,
): () => void {
  const sub = subscribeSocket(ASSESSMENT_SOCKET, {
    onMessage: (m) => {
      const msg = m as { type?: unknown; assessment_id?: unknown; message?: unknown } | null;
      if (
        !msg ||
        msg.type !== 'message' ||
        typeof msg.assessment_id !== 'number' ||
        typeof msg.message !== 'object' ||
        msg.message === null
      )
        return;
      onMessage(msg.assessment_id, msg.message as AssessmentMessage);
    },
  });
  return () => sub.dispose();
}
