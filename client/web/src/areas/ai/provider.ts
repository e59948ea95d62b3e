// The client of the model providers for sources with the user's own key: one request pipeline
// (time limit by abort, redirects as errors, no credentials or cache, a 16 MiB streamed cap,
// user-facing error texts) and the four request dialects. Keys travel only in the Authorization
// header (or the two speech commands' requests), only to https or loopback addresses, and never
// reach console output; a provider text echoing a key shows "***".

import {
  qwenTtsSynthesize,
  volcTtsSynthesize,
  type QwenTTSSynthesizeRequest,
  type VolcTTSSynthesizeRequest,
} from '../../generated/commands';
import { type Provider, defaultVoice } from './catalogue';
import type { ModelRoute, ModelSource } from './config';

export const RESPONSE_CAP = 16 * 1024 * 1024;
export const BASE64_SLICE = 32_768;

export const MSG_TIMEOUT = '请求服务商超时，请检查网络或换个节点';
export const MSG_TOO_LARGE = '服务商响应过大';
export const MSG_NOT_JSON = '服务商响应不是合法 JSON';
export const MSG_KEY_TARGET = 'Key 只会发往 https 或本机地址，请检查服务地址';
export const MSG_NEED_KEY = '请先填 API Key';
export const connectFailed = (ms: number) =>
  `连接服务商失败（${Math.round(ms / 1000)}s）：网络不可达、被服务商 CORS 拒绝或地址发生重定向`;

export type ByokRoute = Extract<ModelRoute, { mode: 'byok' }>;

export interface ChatMessage {
  role: 'system' | 'user' | 'assistant';
  content: string | ContentPart[];
}
export type ContentPart = { type: 'text'; text: string } | { type: 'image_url'; image_url: { url: string } };

export interface ProviderResult {
  status: number;
  contentType: string;
  bodyText: string | null;
  bodyBase64: string | null;
}

class ProviderError extends Error {
  override name = 'ProviderError';
}

const LOOPBACK = new Set(['localhost', '127.0.0.1', '[::1]']);

function parseUrl(url: string): URL | null {
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

/** http(s) on localhost, 127.0.0.1 or [::1]. */
export function isLoopbackUrl(url: string): boolean {
  const u = parseUrl(url);
  return !!u && (u.protocol === 'http:' || u.protocol === 'https:') && LOOPBACK.has(u.hostname);
}

/** Where a key may be sent: https anywhere, http only on loopback. */
export function keyMayGoTo(url: string): boolean {
  const u = parseUrl(url);
  if (!u) return false;
  return u.protocol === 'https:' || (u.protocol === 'http:' && LOOPBACK.has(u.hostname));
}

export function baseOf(source: ModelSource, provider: Provider): string {
  return (source.base.trim() || provider.base).replace(/\/+$/, '');
}

/** The text with every occurrence of the key replaced by "***". */
export function redact(text: string, key: string): string {
  return key.trim() ? text.split(key).join('***') : text;
}

export function bytesToBase64(bytes: Uint8Array): string {
  let bin = '';
  for (let i = 0; i < bytes.length; i += BASE64_SLICE) {
    bin += String.fromCharCode(...bytes.subarray(i, i + BASE64_SLICE));
  }
  return btoa(bin);
}

export interface RequestSpec {
  method?: string;
  url: string;
  key: string;
  json?: unknown;
  form?: Record<string, string | { bytes: Uint8Array; name?: string }>;
  rawAudio?: boolean;
  timeoutMs?: number;
}

async function readCapped(reply: Response): Promise<Uint8Array> {
  const declared = Number(reply.headers.get('content-length') ?? NaN);
  if (Number.isFinite(declared) && declared > RESPONSE_CAP) {
    await reply.body?.cancel().catch(() => {});
    throw new ProviderError(MSG_TOO_LARGE);
  }
  if (!reply.body) return new Uint8Array(0);
  const reader = reply.body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > RESPONSE_CAP) {
      await reader.cancel().catch(() => {});
      throw new ProviderError(MSG_TOO_LARGE);
    }
    chunks.push(value);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.byteLength;
  }
  return out;
}

/** One provider request; fails only with the user-facing texts. */
export async function providerRequest(spec: RequestSpec): Promise<ProviderResult> {
  const limit = spec.timeoutMs ?? 60_000;
  if (spec.key && !keyMayGoTo(spec.url)) throw new ProviderError(MSG_KEY_TARGET);
  const headers = new Headers();
  let body: BodyInit | undefined;
  if (spec.json !== undefined) {
    headers.set('Content-Type', 'application/json');
    body = JSON.stringify(spec.json);
  } else if (spec.form) {
    const fd = new FormData();
    for (const [name, v] of Object.entries(spec.form)) {
      if (typeof v === 'string') fd.append(name, v);
      else
        fd.append(
          name,
          new Blob([v.bytes as Uint8Array<ArrayBuffer>], { type: 'application/octet-stream' }),
          v.name ?? 'audio.wav',
        );
    }
    body = fd;
  }
  if (spec.key) headers.set('Authorization', `Bearer ${spec.key}`);
  const ctrl = new AbortController();
  const timer = setTimeout(() => ctrl.abort(), limit);
  try {
    const reply = await fetch(spec.url, {
      method: spec.method ?? 'POST',
      headers,
      body,
      redirect: 'error',
      credentials: 'omit',
      cache: 'no-store',
      signal: ctrl.signal,
    });
    const bytes = await readCapped(reply);
    const contentType = reply.headers.get('content-type') ?? '';
    const ok = reply.status >= 200 && reply.status <= 299;
    if (spec.rawAudio && ok)
      return { status: reply.status, contentType, bodyText: null, bodyBase64: bytesToBase64(bytes) };
    return { status: reply.status, contentType, bodyText: new TextDecoder().decode(bytes), bodyBase64: null };
  } catch (e) {
    if (e instanceof ProviderError) throw e;
    if (ctrl.signal.aborted) throw new ProviderError(MSG_TIMEOUT);
    throw new ProviderError(connectFailed(limit));
  } finally {
    clearTimeout(timer);
  }
}

function parseJson(text: string | null): unknown {
  try {
    return JSON.parse(text ?? '');
  } catch {
    return undefined;
  }
}

/** The detail of an error body: `error` text, `error.message`, `detail`, `message`, `msg`, or the first 200 characters. */
export function errorDetail(bodyText: string | null): string {
  const text = bodyText ?? '';
  const j = parseJson(text);
  if (j === undefined) return Array.from(text).slice(0, 200).join('');
  if (j && typeof j === 'object') {
    const o = j as Record<string, unknown>;
    const err = o['error'];
    if (typeof err === 'string') return err;
    if (err && typeof err === 'object' && typeof (err as Record<string, unknown>)['message'] === 'string')
      return (err as Record<string, string>)['message']!;
    for (const k of ['detail', 'message', 'msg']) if (typeof o[k] === 'string') return o[k] as string;
  }
  return '';
}

function checkStatus(r: ProviderResult, key: string): void {
  if (r.status >= 200 && r.status <= 299) return;
  const detail = redact(errorDetail(r.bodyText), key);
  throw new ProviderError(detail ? `服务商返回 HTTP ${r.status}：${detail}` : `服务商返回 HTTP ${r.status}`);
}

function jsonOf(r: ProviderResult): Record<string, unknown> {
  const j = parseJson(r.bodyText);
  if (j === undefined) throw new ProviderError(MSG_NOT_JSON);
  return j && typeof j === 'object' ? (j as Record<string, unknown>) : {};
}

/** Runs a provider step and hides the key in whatever text it fails with. */
async function guarded<T>(key: string, fn: () => Promise<T>): Promise<T> {
  try {
    return await fn();
  } catch (e) {
    const text = e instanceof Error ? e.message : String(e);
    throw new ProviderError(redact(text, key));
  }
}

export interface ChatOptions {
  messages: ChatMessage[];
  maxTokens?: number;
  temperature?: number;
  timeoutMs?: number;
}

export function providerChat(route: ByokRoute, o: ChatOptions): Promise<string> {
  const { source, provider } = route;
  return guarded(source.key, async () => {
    const r = await providerRequest({
      url: `${baseOf(source, provider)}/chat/completions`,
      key: source.key,
      json: {
        model: source.model,
        messages: o.messages,
        max_tokens: o.maxTokens ?? 2048,
        temperature: o.temperature ?? 0.7,
      },
      timeoutMs: o.timeoutMs ?? 90_000,
    });
    checkStatus(r, source.key);
    const choices = jsonOf(r)['choices'];
    const first = Array.isArray(choices) ? (choices[0] as Record<string, unknown> | undefined) : undefined;
    const msg = first?.['message'] as Record<string, unknown> | undefined;
    const content = msg?.['content'];
    if (typeof content !== 'string') throw new ProviderError('服务商未返回回复内容');
    return content;
  });
}

export interface SpeechOptions {
  text: string;
  voice?: string;
  speed?: number;
}

function speechCommandResult(r: { success?: boolean; audio_base64?: string | null; error?: string | null }): string {
  if (!r.success || !r.audio_base64) throw new ProviderError(r.error || '语音合成失败');
  return r.audio_base64;
}

/** Decodes MiniMax's hexadecimal audio. */
export function hexToBytes(hex: string): Uint8Array {
  if (hex.length % 2 !== 0 || !/^[0-9a-fA-F]*$/.test(hex)) throw new ProviderError('服务商返回的音频数据非法');
  const out = new Uint8Array(hex.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(hex.slice(i * 2, i * 2 + 2), 16);
  return out;
}

export function providerSpeech(route: ByokRoute, o: SpeechOptions): Promise<string> {
  const { source, provider, api } = route;
  const voice = o.voice || defaultVoice(provider, 'tts');
  const base = baseOf(source, provider);
  return guarded(source.key, async () => {
    if (api === 'dashscope-tts' || api === 'volc-tts') {
      // The back end sends these to the provider's address from its own settings; the key rule
      // still holds for the source's address.
      if (!keyMayGoTo(base)) throw new ProviderError(MSG_KEY_TARGET);
      if (api === 'dashscope-tts') {
        // An empty key would make the back end fall back to the machine's own.
        if (!source.key.trim()) throw new ProviderError(MSG_NEED_KEY);
        const request: QwenTTSSynthesizeRequest = {
          apiKey: source.key,
          text: o.text,
          model: source.model,
          format: 'mp3',
        };
        if (voice) request['voice'] = voice;
        if (o.speed !== undefined) request['speed'] = o.speed;
        return speechCommandResult(await qwenTtsSynthesize({ request }));
      }
      const request: VolcTTSSynthesizeRequest = { apiKey: source.key, text: o.text, format: 'mp3' };
      if (voice) request['speaker'] = voice;
      return speechCommandResult(await volcTtsSynthesize({ request }));
    }
    if (api === 'minimax') {
      const r = await providerRequest({
        url: `${base}/t2a_v2`,
        key: source.key,
        json: {
          model: source.model,
          text: o.text,
          stream: false,
          voice_setting: { voice_id: voice, speed: o.speed ?? 1, vol: 1, pitch: 0 },
          audio_setting: { format: 'mp3', sample_rate: 32000, bitrate: 128000, channel: 1 },
        },
        timeoutMs: 60_000,
      });
      checkStatus(r, source.key);
      const j = jsonOf(r);
      const baseResp = j['base_resp'] as Record<string, unknown> | undefined;
      if (baseResp && typeof baseResp === 'object' && Number(baseResp['status_code'] ?? 0) !== 0) {
        const m = baseResp['status_msg'];
        throw new ProviderError(typeof m === 'string' && m ? m : '语音合成失败');
      }
      const audio = (j['data'] as Record<string, unknown> | undefined)?.['audio'];
      if (typeof audio !== 'string' || audio === '') throw new ProviderError('服务商未返回音频');
      return bytesToBase64(hexToBytes(audio));
    }
    const r = await providerRequest({
      url: `${base}/audio/speech`,
      key: source.key,
      json: { model: source.model, input: o.text, voice: voice || 'alloy', response_format: 'mp3' },
      rawAudio: true,
      timeoutMs: 60_000,
    });
    checkStatus(r, source.key);
    if (!r.bodyBase64) throw new ProviderError('服务商未返回音频');
    return r.bodyBase64;
  });
}

export function providerTranscribe(route: ByokRoute, wav: Uint8Array): Promise<string> {
  const { source, provider } = route;
  return guarded(source.key, async () => {
    const r = await providerRequest({
      url: `${baseOf(source, provider)}/audio/transcriptions`,
      key: source.key,
      form: { model: source.model, file: { bytes: wav } },
      timeoutMs: 60_000,
    });
    checkStatus(r, source.key);
    const text = jsonOf(r)['text'];
    if (typeof text !== 'string') throw new ProviderError('服务商未返回识别结果');
    return text;
  });
}

export interface TestResult {
  ok: boolean;
  message: string;
}

export async function testSpeech(route: ByokRoute, o: { text?: string; voice?: string } = {}): Promise<TestResult> {
  try {
    const audio = await providerSpeech(route, { text: o.text || '你好，这是一次语音合成测试。', voice: o.voice });
    if (!audio) return { ok: false, message: '合成失败：服务商未返回音频，请核对端点、模型与音色 ID' };
    const kb = Math.max(1, Math.round((audio.length * 3) / 4 / 1024));
    return { ok: true, message: `合成成功（约 ${kb} KB）：Key、端点与音色都可用` };
  } catch (e) {
    return { ok: false, message: `合成失败：${e instanceof Error ? e.message : String(e)}` };
  }
}

export async function testConnection(source: ModelSource, baseUrl: string): Promise<TestResult> {
  const base = baseUrl.trim().replace(/\/+$/, '');
  const key = source.key.trim() ? source.key : '';
  if (!base) return { ok: false, message: '请先填写 Base URL' };
  if (!key && !isLoopbackUrl(base)) return { ok: false, message: '请先填写 API Key' };
  try {
    const r = await guarded(key, () =>
      providerRequest({ method: 'GET', url: `${base}/models`, key, timeoutMs: 15_000 }),
    );
    if (r.status === 401 || r.status === 403)
      return { ok: false, message: `Key 无效或无权限（HTTP ${r.status}），请核对 Key 与账号额度` };
    if (r.status < 200 || r.status > 299)
      return { ok: false, message: `服务端返回 HTTP ${r.status}，请核对 Base URL 与服务商` };
    const j = parseJson(r.bodyText) as Record<string, unknown> | undefined;
    const list = Array.isArray(j?.['data']) ? j!['data'] : Array.isArray(j?.['models']) ? j!['models'] : [];
    const n = (list as unknown[]).length;
    return { ok: true, message: n > 0 ? `连接成功，检测到 ${n} 个模型` : '连接成功，该 Key 可用' };
  } catch (e) {
    return { ok: false, message: `连接失败：${e instanceof Error ? e.message : String(e)}` };
  }
}
