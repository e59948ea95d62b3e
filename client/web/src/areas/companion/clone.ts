// Cloning the user's own voice on the platform: the preview of limits and price, the paid
// enrolment, the sample and voice-list calls as the editor uses them; and the request id a retry of the same file reuses.

import { apiRequest } from '../../shared/http';
import { apiOrigin, apiUrl } from '../../shared/session/origin';
import { getToken, jsonHeaders } from '../../shared/session/storage';
import {
  type ClonedVoice,
  type CloneServer,
  deleteVoiceSample,
  myVoices,
  publicVoices,
  uploadVoiceSample,
} from '../voicehall';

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

export function fetchClonePreview(): Promise<ClonePreview> {
  return apiRequest<ClonePreview>(
    apiUrl('/api/v1/tts/voices/clone-preview'),
    { headers: jsonHeaders() },
    '获取音色克隆信息失败',
  );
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
  return apiRequest<EnrollResult>(
    apiUrl('/api/v1/tts/voices/enroll'),
    { method: 'POST', headers: jsonHeaders(), body: JSON.stringify(body) },
    '声音复刻失败',
  );
}

const server = (): CloneServer => ({ origin: apiOrigin(), token: getToken() });

export const uploadSample = (dataUrl: string) => uploadVoiceSample(server(), dataUrl);
export const deleteSample = (token: string) => deleteVoiceSample(server(), token);

const usable = (list: ClonedVoice[]) => list.filter((v) => !!v && typeof v.voice_id === 'string' && v.voice_id !== '');

/** The user's cloned voices (empty without a login token or on failure). */
export async function listMyVoices(): Promise<ClonedVoice[]> {
  if (!getToken()) return [];
  try {
    return usable(await myVoices(server()));
  } catch {
    return [];
  }
}

/** The public cloned voices (empty on failure). */
export async function listPublicVoices(): Promise<ClonedVoice[]> {
  try {
    return usable(await publicVoices(server()));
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
    if (f && f.file.name === file.name && f.file.size === file.size && f.file.lastModified === file.lastModified)
      return f.id;
    return this.make();
  }
  failedWith(file: FileIdentity, id: string): void {
    this.failed = { file: { name: file.name, size: file.size, lastModified: file.lastModified }, id };
  }
  succeeded(): void {
    this.failed = null;
  }
}
