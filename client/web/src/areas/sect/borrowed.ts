// The examination dictionary call of the partner application (its game list is the sects' list
// of games), until that client lands in its own area.

import { apiRequest } from '../../shared/http';
import { apiUrl, jsonHeaders } from '../../shared/session';

export interface ExamDictionary {
  games: string[];
  levels: string[];
  rules: string[];
  default_club?: string;
  fee: number;
  original_fee?: number;
  fee_free?: boolean;
  free_available?: boolean;
}

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string' && x !== '') : []);

export async function loadExamDictionary(): Promise<ExamDictionary> {
  const raw = await apiRequest<Record<string, unknown> | null>(apiUrl('/api/v1/exam-applications/dictionary'), { headers: jsonHeaders() }, '加载考核配置失败');
  const r = raw && typeof raw === 'object' ? raw : {};
  const fee = Number(r['fee']) || 0;
  return {
    games: texts(r['games']),
    levels: texts(r['levels']),
    rules: texts(r['rules']),
    default_club: typeof r['default_club'] === 'string' ? r['default_club'] : undefined,
    fee,
    original_fee: r['original_fee'] === undefined ? fee : Number(r['original_fee']) || 0,
    fee_free: r['fee_free'] === true,
    free_available: r['free_available'] === true,
  };
}
