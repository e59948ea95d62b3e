// The arbitration client: case calls, the normalised case records, stage labels and badges, vote
// shares and the case date. Raw calls build their own failure text from the reply's `detail`.
//
//   const detail = await getArbCaseDetail(42);
//   const { applicant, respondent } = votePercent(60, 40); // 60, 40

import {
  apiRequest,
  fetchWithTimeout,
  filterDetail,
  HttpError,
  path,
  queryString,
  readJsonBody,
} from '../../shared/http';
import { apiUrl, jsonHeaders } from '../../shared/session';

export type CaseStatus = 'init' | 'review' | 'evidence' | 'hearing' | 'jury_vote' | 'judge' | 'archive';
export type Side = 'applicant' | 'respondent';
export type VoteValue = 'support_applicant' | 'support_respondent';

export const ARBITRATION_STATUS_LABEL: Readonly<Record<CaseStatus, string>> = Object.freeze({
  init: '立案',
  review: '初审',
  evidence: '举证',
  hearing: '听证',
  jury_vote: '陪审投票',
  judge: '裁决',
  archive: '归档',
});
export const ALL_STATUSES = Object.keys(ARBITRATION_STATUS_LABEL) as CaseStatus[];
export const OPEN_STATUSES = ALL_STATUSES.filter((s) => s !== 'archive');
/** Stages in which evidence and the respondent's demand can still be added. */
export const EVIDENCE_STATUSES: readonly string[] = ['init', 'review', 'evidence'];

export const arbitrationStatusLabel = (status: string) => ARBITRATION_STATUS_LABEL[status as CaseStatus] ?? status;

export type Badge = 'first_instance' | 'second_instance' | 'won' | 'lost' | 'done';
export const BADGE: Readonly<Record<Badge, { label: string; cls: string }>> = Object.freeze({
  first_instance: { label: '一审', cls: 'r1' },
  second_instance: { label: '二审', cls: 'r2' },
  won: { label: '胜诉', cls: 'win' },
  lost: { label: '败诉', cls: 'lose' },
  done: { label: '已结案', cls: 'done' },
});

export function caseBadge(item: { status: string; myResult?: string; verdict?: string; myRole?: string }): Badge {
  if (item.myResult === 'win') return 'won';
  if (item.myResult === 'lose') return 'lost';
  if (item.status === 'archive') {
    if (item.verdict && item.myRole) return item.verdict === item.myRole ? 'won' : 'lost';
    return 'done';
  }
  if (item.status === 'hearing' || item.status === 'jury_vote' || item.status === 'judge') return 'second_instance';
  return 'first_instance';
}

// ---------------------------------------------------------------- records

export interface TranscriptLine {
  time: number;
  speaker: string;
  text: string;
}

export interface ArbEvidence {
  id: number | string;
  name: string;
  duration: number;
  audioId: string;
  imageUrl: string;
  ownerRole: '' | Side;
  transcript: TranscriptLine[];
}

export interface ArbMessage {
  id: number | string;
  role: string;
  nickname: string;
  avatar_url: string;
  content: string;
  timestamp: string;
}

export interface ArbVote {
  jury_id: number | string;
  vote: string;
  timestamp: string;
}

export interface CaseParty {
  id: number;
  nickname: string;
  avatar_url: string;
}

export interface CaseDetail {
  caseId: number;
  status: string;
  createdAt: string;
  applicant: CaseParty;
  respondent: CaseParty;
  applicantDemand: string;
  respondentDemand: string;
  messages: ArbMessage[];
  evidence: ArbEvidence[];
  votes: ArbVote[];
  jury: unknown[];
  votePanel: { applicantVotes: number; respondentVotes: number };
  canVote: boolean;
  myVote: unknown;
  currentUserRole: string;
  orderId: number;
  retentionUntil: string;
  judgment: { reason: string; measures: string[] };
  favorited: boolean;
  canOpenVote?: boolean;
  canRenderJudge?: boolean;
}

export interface CaseItem {
  caseId: number;
  caseNo: string;
  status: string;
  summary: string;
  createdAt: string;
  applicantAvatar: string;
  applicantName: string;
  respondentAvatar: string;
  respondentName: string;
  applicantDemand: string;
  respondentDemand: string;
  applicantVotes: number;
  respondentVotes: number;
  applicantEvidence: number;
  respondentEvidence: number;
  verdict: string;
  myResult: string;
  myRole: string;
  favorited: boolean;
}

export interface CasePage {
  items: CaseItem[];
  total: number;
  page: number;
}

export interface JurorApplication {
  status: 'none' | 'pending' | 'approved' | 'rejected';
  eligibility: {
    ok: boolean;
    blocked_reasons: string[];
    identity_verified: boolean;
    phone_bound: boolean;
    registered_7d: boolean;
    registered_days: number;
  };
  real_name_masked: string;
  id_card_masked: string;
  phone_masked: string;
}

export interface ArbStats {
  today_cases?: number;
  today_processed?: number;
}

type Raw = Record<string, unknown>;
const rec = (v: unknown): Raw => (v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Raw) : {});
const text = (...vs: unknown[]) => {
  for (const v of vs) if (typeof v === 'string' && v !== '') return v;
  for (const v of vs) if (typeof v === 'number') return String(v);
  return '';
};
const num = (...vs: unknown[]) => {
  for (const v of vs) {
    const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v;
    if (typeof n === 'number' && Number.isFinite(n)) return n;
  }
  return 0;
};
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const idOf = (v: unknown): number | string => (typeof v === 'number' || typeof v === 'string' ? v : '');

export function normalizeArbEvidence(raw: unknown): ArbEvidence {
  const r = rec(raw);
  const role = text(r['ownerRole'], r['owner_role']);
  const transcript = Array.isArray(r['transcript'])
    ? (r['transcript'] as unknown[]).map((t) => {
        const x = rec(t);
        return { time: num(x['time']), speaker: text(x['speaker']), text: text(x['text']) };
      })
    : typeof r['transcript_text'] === 'string' && r['transcript_text'] !== ''
      ? [{ time: 0, speaker: '', text: r['transcript_text'] }]
      : [];
  return {
    id: idOf(r['id']),
    name: text(r['name'], r['game_audio_id']),
    duration: num(r['duration']),
    audioId: text(r['audioId'], r['game_audio_id']),
    imageUrl: text(r['imageUrl'], r['image_url']),
    ownerRole: role === 'applicant' || role === 'respondent' ? role : '',
    transcript,
  };
}

export function normalizeArbMessage(raw: unknown): ArbMessage {
  const r = rec(raw);
  return {
    id: idOf(r['id']),
    role: text(r['role'], r['sender_role']),
    nickname: text(r['nickname']) || `用户${text(r['sender_uid'])}`,
    avatar_url: text(r['avatar_url']),
    content: text(r['content']),
    timestamp: text(r['timestamp'], r['create_at']),
  };
}

export function normalizeArbVote(raw: unknown): ArbVote {
  const r = rec(raw);
  return {
    jury_id: idOf(r['jury_id'] ?? r['jury_uid']),
    vote: text(r['vote'], r['vote_result']),
    timestamp: text(r['timestamp'], r['vote_time']),
  };
}

function party(raw: unknown): CaseParty {
  const r = rec(raw);
  return { id: num(r['id']), nickname: text(r['nickname']), avatar_url: text(r['avatar_url']) };
}

export function normalizeCaseDetail(raw: unknown): CaseDetail {
  const r = rec(raw);
  const panel = rec(r['votePanel'] ?? r['vote_panel']);
  const judgment = rec(r['judgment']);
  return {
    caseId: num(r['caseId'], r['case_id'], r['id']),
    status: text(r['status']),
    createdAt: text(r['createdAt'], r['created_at']),
    applicant: party(r['applicant']),
    respondent: party(r['respondent']),
    applicantDemand: text(r['applicant_demand'], r['applicantDemand']),
    respondentDemand: text(r['respondent_demand'], r['respondentDemand']),
    messages: list(r['messages']).map(normalizeArbMessage),
    evidence: list(r['evidence']).map(normalizeArbEvidence),
    votes: list(r['votes']).map(normalizeArbVote),
    jury: list(r['jury']),
    votePanel: {
      applicantVotes: num(panel['applicantVotes'], panel['applicant_votes']),
      respondentVotes: num(panel['respondentVotes'], panel['respondent_votes']),
    },
    canVote: r['canVote'] === true || r['can_vote'] === true,
    myVote: r['myVote'] ?? r['my_vote'],
    currentUserRole: text(r['currentUserRole'], r['current_user_role']),
    orderId: num(r['orderId'], r['order_id']),
    retentionUntil: text(r['retentionUntil'], r['retention_until']),
    judgment: {
      reason: text(judgment['reason']),
      measures: list(judgment['measures']).filter((m): m is string => typeof m === 'string'),
    },
    favorited: r['favorited'] === true,
  };
}

/** The public form: the caller is a visitor who can neither vote nor see the judge's panel. */
export function normalizeVisitorDetail(raw: unknown): CaseDetail {
  return {
    ...normalizeCaseDetail(raw),
    currentUserRole: 'visitor',
    canVote: false,
    canOpenVote: false,
    canRenderJudge: false,
  };
}

export function mapMineItem(raw: unknown): CaseItem {
  const r = rec(raw);
  const a = rec(r['applicant']);
  const b = rec(r['respondent']);
  return {
    caseId: num(r['case_id']),
    caseNo: text(r['case_no']),
    status: text(r['status']),
    summary: text(r['title']),
    createdAt: text(r['created_at']),
    applicantAvatar: text(a['avatar_url']),
    applicantName: text(a['nickname']),
    respondentAvatar: text(b['avatar_url']),
    respondentName: text(b['nickname']),
    applicantDemand: text(r['applicant_demand']),
    respondentDemand: text(r['respondent_demand']),
    applicantVotes: num(r['applicant_votes']),
    respondentVotes: num(r['respondent_votes']),
    applicantEvidence: num(r['applicant_evidence_count']),
    respondentEvidence: num(r['respondent_evidence_count']),
    verdict: text(r['verdict']),
    myResult: text(r['my_result']),
    myRole: text(r['my_role']),
    favorited: r['favorited'] === true,
  };
}

export function mapPublicItem(raw: unknown): CaseItem {
  const r = rec(raw);
  const b = rec(r['counterparty']);
  return { ...mapMineItem({ ...r, respondent: b }), favorited: false, myResult: '', myRole: '' };
}

// ---------------------------------------------------------------- small computations

/** Shares of both sides in percent: whole numbers below 100 votes, one decimal from 100 on. */
export function votePercent(a: number, b: number): { applicant: number; respondent: number } {
  const total = a + b;
  if (!(total > 0)) return { applicant: 0, respondent: 0 };
  const share = (a / total) * 100;
  const applicant = total >= 100 ? Math.round(share * 10) / 10 : Math.round(share);
  return { applicant, respondent: Math.round((100 - applicant) * 10) / 10 };
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** "2026/1/5 09:07" in local time; empty for an invalid time. */
export function caseDate(value: unknown): string {
  if (value === null || value === undefined || value === '') return '';
  const d = new Date(typeof value === 'string' ? value.trim().replace(' ', 'T') : (value as number));
  if (Number.isNaN(d.getTime())) return '';
  return `${d.getFullYear()}/${d.getMonth() + 1}/${d.getDate()} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

// ---------------------------------------------------------------- calls

const get = <T>(url: string, leadIn: string, auth = true) =>
  apiRequest<T>(apiUrl(url), { headers: auth ? jsonHeaders() : { 'Content-Type': 'application/json' } }, leadIn);
const send = <T>(method: string, url: string, body: unknown, leadIn: string) =>
  apiRequest<T>(
    apiUrl(url),
    { method, headers: jsonHeaders(), ...(body === undefined ? {} : { body: JSON.stringify(body) }) },
    leadIn,
    { allowEmptyBody: true },
  );

/** A raw call: the reply whatever its status; a failure carries the body's detail or `lead-in (status)`. */
async function raw(
  url: string,
  init: RequestInit,
  leadIn: string,
  unreadable: string = `${leadIn} (%s)`,
): Promise<Response> {
  const reply = await fetchWithTimeout(apiUrl(url), init);
  if (reply.ok) return reply;
  let message: string;
  try {
    const body = rec(await readJsonBody(reply));
    message = filterDetail(body['detail']) ?? `${leadIn} (${reply.status})`;
  } catch {
    message = unreadable.replace('%s', String(reply.status));
  }
  throw new HttpError(message, reply.status);
}

async function rawJson(url: string, init: RequestInit, leadIn: string, unreadable?: string): Promise<unknown> {
  const reply = await raw(url, init, leadIn, unreadable);
  if (reply.status === 204) return undefined;
  try {
    return await readJsonBody(reply);
  } catch {
    return undefined;
  }
}

export const createArbitration = (orderId: number, demand = '', side: Side = 'applicant') =>
  send<Raw>('POST', '/api/v1/arbitration/create', { order_id: orderId, demand, side }, '申请仲裁失败');

export async function getArbCaseDetail(caseId: number): Promise<CaseDetail> {
  const body = await rawJson(
    `/api/v1/arbitration/detail${queryString({ caseId })}`,
    { headers: jsonHeaders() },
    '加载失败',
    '加载案件详情失败',
  );
  return normalizeCaseDetail(body);
}

export async function getPublicCaseDetail(caseId: number): Promise<CaseDetail> {
  return normalizeVisitorDetail(
    await get<unknown>(`/api/v1/arbitration/public/detail${queryString({ caseId })}`, '加载评审详情失败', false),
  );
}

export async function sendArbMessage(caseId: number, content: string): Promise<ArbMessage> {
  const body = await rawJson(
    path`/api/v1/arbitration/${caseId}/send_msg`,
    { method: 'POST', headers: jsonHeaders(), body: JSON.stringify({ content }) },
    '发送失败',
  );
  return normalizeArbMessage(body);
}

export async function juryVote(caseId: number, vote: VoteValue): Promise<void> {
  await raw(
    path`/api/v1/arbitration/${caseId}/jury_vote`,
    { method: 'POST', headers: jsonHeaders(), body: JSON.stringify({ vote_result: vote }) },
    '投票失败',
  );
}

export const retractJuryVote = (caseId: number) =>
  send<void>('DELETE', path`/api/v1/arbitration/${caseId}/jury_vote`, undefined, '撤回表态失败');

export async function fetchArbEvidenceAudio(audioId: string): Promise<Blob> {
  const reply = await raw(
    path`/api/v1/arbitration/public/evidence/${audioId}/file`,
    { headers: jsonHeaders() },
    '加载证据音频失败',
  );
  return reply.blob();
}

export interface MineQuery {
  tab?: string;
  keyword?: string;
  status?: string;
  sort?: string;
}

function casePage(reply: unknown, map: (r: unknown) => CaseItem, page: number): CasePage {
  const r = rec(reply);
  const items = list(r['items']).map(map);
  return { items, total: num(r['total'], items.length), page: num(r['page'], page) };
}

export async function getMyArbitrationCases(page = 1, pageSize = 10, q: MineQuery = {}): Promise<CasePage> {
  const reply = await get<unknown>(
    `/api/v1/arbitration/mine${queryString({ page, page_size: pageSize, ...q })}`,
    '加载评审案件失败',
  );
  return casePage(reply, mapMineItem, page);
}

export interface PublicQuery {
  status?: string[];
  keyword?: string;
  user_id?: number;
  sort?: string;
  page?: number;
  page_size?: number;
}

export async function getPublicCases(q: PublicQuery = {}): Promise<CasePage> {
  const reply = await get<unknown>(
    `/api/v1/arbitration/public${queryString({ ...q, status: q.status?.join(',') })}`,
    '加载评审活动失败',
    false,
  );
  return casePage(reply, mapPublicItem, q.page ?? 1);
}

export const hideMyArbitrationCase = (caseId: number) =>
  send<void>('DELETE', path`/api/v1/arbitration/${caseId}/mine`, undefined, '删除案件记录失败');

export const getArbitrationStats = () => get<ArbStats>('/api/v1/arbitration/stats', '加载评审统计失败');

export const setArbitrationFavorite = (caseId: number, on: boolean) =>
  send<void>(
    on ? 'POST' : 'DELETE',
    path`/api/v1/arbitration/${caseId}/favorite`,
    undefined,
    on ? '收藏失败' : '取消收藏失败',
  );

export const uploadArbitrationEvidence = (caseId: number, image: string) =>
  send<unknown>('POST', path`/api/v1/arbitration/${caseId}/evidence`, { image_base64: image }, '证据上传失败');

export const saveRespondentDemand = (caseId: number, demand: string) =>
  send<{ respondent_demand: string }>('POST', path`/api/v1/arbitration/${caseId}/demand`, { demand }, '诉求保存失败');

export const getMyJurorApplication = () =>
  get<JurorApplication>('/api/v1/arbitration/juror/me', '加载评审员申请状态失败');

export const applyJuror = (reason: string) =>
  send<{ status: JurorApplication['status'] }>(
    'POST',
    '/api/v1/arbitration/juror/apply',
    { reason },
    '提交评审员申请失败',
  );
