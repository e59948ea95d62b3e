// The exam-application calls and the public examiner list.

import { apiRequest } from '../../../shared/http';
import { apiUrl, jsonHeaders } from '../../../shared/session';

export interface ExamDictionary {
  games?: string[];
  levels?: string[];
  rules?: string[];
  default_club?: string;
  fee?: number;
  original_fee?: number;
  fee_free?: boolean;
  free_available?: boolean;
}

export interface ExamApplicationRequest {
  club: string;
  game: string;
  level: string;
  expected_price?: number;
}

export interface ExamApplication {
  id: number;
  game?: string;
  level?: string;
  club?: string | null;
  fee?: number;
  status?: string;
  created_at?: string | null;
  exam_order_id?: number | null;
}

export interface ExaminerSummary {
  id: number;
  nickname?: string | null;
  avatar_url?: string | null;
  bio?: string | null;
}

export const loadDictionary = () =>
  apiRequest<ExamDictionary>(
    apiUrl('/api/v1/exam-applications/dictionary'),
    { headers: jsonHeaders() },
    '加载考核配置失败',
  );
export const createApplication = (req: ExamApplicationRequest) =>
  apiRequest<ExamApplication>(
    apiUrl('/api/v1/exam-applications'),
    { method: 'POST', headers: jsonHeaders(), body: JSON.stringify(req) },
    '提交考试申请失败',
  );
export const listApplications = () =>
  apiRequest<{ items?: ExamApplication[] }>(
    apiUrl('/api/v1/exam-applications'),
    { headers: jsonHeaders() },
    '加载申请记录失败',
  );
export const listExaminers = () =>
  apiRequest<{ items?: ExaminerSummary[] }>(apiUrl('/api/v1/examiner/profiles'), {}, '请求失败');
