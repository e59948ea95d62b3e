// Cloning the user's own voice on the platform: the preview of limits and price, the sample
// upload, the paid enrolment and the voice lists; and the request id a retry of the same file reuses.

import { apiRequest, path } from '../../shared/http';
import { apiUrl } from '../../shared/session/origin';
import { bearerHeader, getToken, jsonHeaders } from '../../shared/session/storage';

export interface ClonePreview {
  voice_count: number;
  max_voices: number;
  stone_balance: number;
  price_stones: number;
  validity_days: number;
  reason?: string;
}

export interface EnrollResult {
  success: boolean;
  voice_id?: string;
  error?: string;
  stone_balance?: number;
  voice_count?: number;
}

export interface ClonedVoice {
  id: number | string;
  voice_id: string;
  name: string;
}

export function fetchClonePreview(): Promise<ClonePreview> {
  return apiRequest<ClonePreview>(apiUrl('/api/v1/tts/voices/clone-preview'), { headers: jsonHeaders() }, '获取音色克隆信息失败');
}

export interface EnrollOptions {
  url: string;
  prefix?: string;
  name?: string;
  requestId?: string;
  languageHints?: string[];
  enablePreprocess?: boolean;
}

export function enrollClonedVoice(o: EnrollOptions): Promise<EnrollResult> {
  const body: Record<string, unknown> = { url: o.url };
  if (o.prefix !== undefined) body['prefix'] = o.prefix;
  if (o.name !== undefined) body['name'] = o.name;
  if (o.requestId !== undefined) body['request_id'] = o.requestId;
  if (o.languageHints !== undefined) body['language_hints'] = o.languageHints;
  if (o.enablePreprocess !== undefined) body['enable_preprocess'] = o.enablePreprocess;
  return apiRequest<EnrollResult>(apiUrl('/api/v1/tts/voices/enroll'), { method: 'POST', headers: jsonHeaders(), body: JSON.stringify(body) }, '声音复刻失败');
}

export function uploadSample(dataUrl: string): Promise<{ url: string; token: string }> {
  return apiRequest(apiUrl('/api/v1/voice-clone/samples'), { method: 'POST', headers: jsonHeaders(), body: JSON.stringify({ data: dataUrl }) }, '上传示例音频失败');
}

export async function deleteSample(token: string): Promise<void> {
  await apiRequest(apiUrl(path`/api/v1/voice-clone/samples/${token}`), { method: 'DELETE', headers: jsonHeaders() }, '删除示例音频失败', { allowEmptyBody: true });
}

function voiceList(v: unknown): ClonedVoice[] {
  const list = Array.isArray(v) ? v : v && typeof v === 'object' && Array.isArray((v as { items?: unknown }).items) ? (v as { items: unknown[] }).items : [];
  return list.filter((x): x is ClonedVoice => !!x && typeof x === 'object' && typeof (x as ClonedVoice).voice_id === 'string' && (x as ClonedVoice).voice_id !== '')
    .map((x) => ({ id: x.id, voice_id: x.voice_id, name: typeof x.name === 'string' ? x.name : x.voice_id }));
}

/** The user's cloned voices (empty without a login token or on failure). */
export async function listMyVoices(): Promise<ClonedVoice[]> {
  const token = getToken();
  if (!token) return [];
  try {
    return voiceList(await apiRequest(apiUrl('/api/v1/voice-clone/voices/my'), { headers: { 'Content-Type': 'application/json', ...bearerHeader(token) } }));
  } catch {
    return [];
  }
}

export async function listPublicVoices(): Promise<ClonedVoice[]> {
  try {
    return voiceList(await apiRequest(apiUrl('/api/v1/voice-clone/voices/public'), { headers: jsonHeaders() }));
  } catch {
    return [];
  }
}

export interface FileIdentity {
  name: string;
  size: number;
  lastModified: number;
}

function randomId(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const bytes = new Uint8Array(8);
  c.getRandomValues(bytes);
  const rand = Array.from(bytes, (b) => b.toString(36).padStart(2, '0')).join('');
  return `clone-${Date.now()}-${rand}`;
}

/**
 * The request id of clone attempts: a retry with the same file (name, size, modification time)
 * after a failure keeps the failed attempt's id, so the server charges once; another file or an
 * attempt after a success gets a new one.
 */
export class CloneRequestIds {
  private failed: { file: FileIdentity; id: string } | null = null;
  constructor(private readonly make: () => string = randomId) {}

  idFor(file: FileIdentity): string {
    const f = this.failed;
    if (f && f.file.name === file.name && f.file.size === file.size && f.file.lastModified === file.lastModified) return f.id;
    return this.make();
  }
  failedWith(file: FileIdentity, id: string): void {
    this.failed = { file: { name: file.name, size: file.size, lastModified: file.lastModified }, id };
  }
  succeeded(): void {
    this.failed = null;
  }
}
