// The one HTTP client of the pages: every request is bounded in time and size, carries
// X-Client-Version, and fails with an error whose message can be shown to the user unchanged
// (fixed texts, a filtered server detail, or the caller's lead-in with the status).
//
//   const me = await apiRequest<User>(apiUrl('/api/v1/user/me'), { headers: jsonHeaders() }, '加载失败');
//   await apiRequest(url, { method: 'DELETE' }, '删除失败', { allowEmptyBody: true });

import { clientVersion } from './version';

export const REQUEST_TIMEOUT_MS = 30_000;
export const BODY_TIMEOUT_MS = 10_000;
export const RESPONSE_CAP_BYTES = 2_097_152;
export const DETAIL_CAP = 300;
export const CODE_CAP = 100;

export const MSG_TIMEOUT = '请求超时，请稍后重试';
export const MSG_TOO_LARGE = '服务器响应过大';
export const MSG_EMPTY = '服务器响应为空';
export const MSG_INVALID = '服务器返回了无效数据';
export const DEFAULT_LEAD_IN = '请求失败';

export function networkMessage(host: string): string {
  return '无法连接服务器' + (host ? `（${host}）` : '') + '：网络异常、服务未启动或请求超时，请检查网络后重试';
}

/** A non-2xx reply; `code` is the server's error code (at most 100 characters) when it sent one. */
export class HttpError extends Error {
  override name = 'HttpError';
  readonly status: number;
  readonly code: string | undefined;
  constructor(message: string, status: number, code?: string) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

/** The fixed-message failures (time-out, size, network, unreadable body). */
export class RequestError extends Error {
  override name = 'RequestError';
}

function urlOf(input: RequestInfo | URL): string {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

function hostOf(url: string): string {
  try {
    const base = typeof location !== 'undefined' ? location.href : undefined;
    return new URL(url, base).host;
  } catch {
    return '';
  }
}

function mergeHeaders(input: RequestInfo | URL, init: HeadersInit | undefined, version: string): Headers {
  const headers = new Headers(typeof Request !== 'undefined' && input instanceof Request ? input.headers : undefined);
  new Headers(init).forEach((value, key) => headers.set(key, value));
  if (!headers.has('X-Client-Version')) headers.set('X-Client-Version', version);
  return headers;
}

/** The raw call: resolves with the reply whatever its status. */
export async function fetchWithTimeout(input: RequestInfo | URL, options: RequestInit = {}): Promise<Response> {
  const own = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    own.abort(new RequestError(MSG_TIMEOUT));
  }, REQUEST_TIMEOUT_MS);
  const caller = options.signal ?? undefined;
  const onCallerAbort = () => own.abort(caller?.reason);
  if (caller) {
    if (caller.aborted) onCallerAbort();
    else caller.addEventListener('abort', onCallerAbort, { once: true });
  }
  try {
    const version = await clientVersion();
    if (own.signal.aborted) throw own.signal.reason;
    // Looked up at call time: the session guard wraps the page's fetch after this module loads.
    return await globalThis.fetch(input, {
      ...options,
      headers: mergeHeaders(input, options.headers, version),
      signal: own.signal,
    });
  } catch (e) {
    if (timedOut && !caller?.aborted) throw new RequestError(MSG_TIMEOUT);
    if (e instanceof TypeError) throw new RequestError(networkMessage(hostOf(urlOf(input))));
    throw e;
  } finally {
    clearTimeout(timer);
    caller?.removeEventListener('abort', onCallerAbort);
  }
}

/** What readJsonBody accepts: a fetch reply, or a reply-like object with only a text or JSON reader. */
export interface ReplyLike {
  headers?: { get(name: string): string | null } | undefined;
  body?: ReadableStream<Uint8Array> | null | undefined;
  text?: () => Promise<string>;
  json?: () => Promise<unknown>;
}

function raceBodyTimeout<T>(work: Promise<T>): { promise: Promise<T>; clear: () => void } {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new RequestError(MSG_TIMEOUT)), BODY_TIMEOUT_MS);
  });
  return { promise: Promise.race([work, timeout]), clear: () => clearTimeout(timer) };
}

function isOwnFailure(e: unknown): boolean {
  return e instanceof RequestError && (e.message === MSG_TIMEOUT || e.message === MSG_TOO_LARGE);
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    throw new RequestError(MSG_INVALID);
  }
}

async function readStream(body: ReadableStream<Uint8Array>): Promise<unknown> {
  const reader = body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  const read = (async () => {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.byteLength;
      if (total > RESPONSE_CAP_BYTES) throw new RequestError(MSG_TOO_LARGE);
      chunks.push(value);
    }
  })();
  const raced = raceBodyTimeout(read);
  try {
    await raced.promise;
  } catch (e) {
    reader.cancel().catch(() => {});
    throw isOwnFailure(e) ? e : new RequestError(MSG_INVALID);
  } finally {
    raced.clear();
  }
  const joined = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    joined.set(c, at);
    at += c.byteLength;
  }
  let text: string;
  try {
    text = new TextDecoder('utf-8').decode(joined);
  } catch {
    throw new RequestError(MSG_INVALID);
  }
  return parseJson(text);
}

/** Reads and parses a JSON body under the size cap and the body time-out. */
export async function readJsonBody(reply: ReplyLike): Promise<unknown> {
  const declared = reply.headers?.get?.('content-length');
  if (declared != null && declared !== '') {
    const n = Number(declared);
    if (Number.isFinite(n) && n > RESPONSE_CAP_BYTES) throw new RequestError(MSG_TOO_LARGE);
  }
  if (reply.body && typeof reply.body.getReader === 'function') return readStream(reply.body);

  const useText = typeof reply.json !== 'function';
  if (useText && typeof reply.text !== 'function') throw new RequestError(MSG_EMPTY);
  const work = useText
    ? (async () => {
        const text = await reply.text!();
        if (new TextEncoder().encode(text).byteLength > RESPONSE_CAP_BYTES) throw new RequestError(MSG_TOO_LARGE);
        return parseJson(text);
      })()
    : reply.json!();
  const raced = raceBodyTimeout(work);
  try {
    return await raced.promise;
  } catch (e) {
    throw isOwnFailure(e) ? e : new RequestError(MSG_INVALID);
  } finally {
    raced.clear();
  }
}

const HIDDEN_DETAIL = [
  /traceback/i,
  /stack trace/i,
  /\bsql\b/i,
  /sqlite/i,
  /bearer\s/i,
  /localhost/i,
  /127\.0\.0\.1/,
  /[a-z]:\\/i,
  /\/(?:home|var|etc)\//i,
  /https?:\/\//i,
];

// Control characters in a server's detail, each run shown as one space.
// eslint-disable-next-line no-control-regex -- matching them is the point
const CONTROL_CHARS = /[\u0000-\u001f\u007f]+/g;

/** The form of a server detail fit to show, or undefined when it is missing or leaks internals. */
export function filterDetail(detail: unknown): string | undefined {
  if (typeof detail !== 'string') return undefined;
  const text = detail.replace(CONTROL_CHARS, ' ').replace(/\s+/g, ' ').trim();
  if (text === '' || HIDDEN_DETAIL.some((re) => re.test(text))) return undefined;
  return Array.from(text).slice(0, DETAIL_CAP).join('');
}

/** "?" and the encoded pairs of every parameter that is not null, undefined or empty text; else "". */
export function queryString(params: Record<string, unknown>): string {
  const pairs: string[] = [];
  for (const [key, value] of Object.entries(params)) {
    if (value === null || value === undefined || value === '') continue;
    pairs.push(`${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`);
  }
  return pairs.length ? `?${pairs.join('&')}` : '';
}

export interface ApiFlags {
  /** A 204 reply resolves with undefined instead of failing on its empty body. */
  allowEmptyBody?: boolean;
}

/** The call areas use: resolves with the parsed JSON body of a 2xx reply, else fails with HttpError. */
export async function apiRequest<T = unknown>(
  input: RequestInfo | URL,
  options: RequestInit = {},
  leadIn: string = DEFAULT_LEAD_IN,
  flags: ApiFlags = {},
): Promise<T> {
  const reply = await fetchWithTimeout(input, options);
  if (reply.status < 200 || reply.status > 299) {
    let body: unknown;
    try {
      body = await readJsonBody(reply);
    } catch {
      body = undefined;
    }
    const record = body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : {};
    const detail = filterDetail(record['detail']);
    const code = typeof record['code'] === 'string' ? record['code'].slice(0, CODE_CAP) : undefined;
    throw new HttpError(detail ?? `${leadIn} (${reply.status})`, reply.status, code);
  }
  if (flags.allowEmptyBody && reply.status === 204) return undefined as T;
  return (await readJsonBody(reply)) as T;
}

/**
 * A path whose interpolated values (ids, names) are each URL-encoded as one segment, so a value
 * can never add segments, a query or a fragment.
 *
 *   apiUrl(path`/api/v1/chat/sessions/${sessionId}/messages`)
 */
export function path(strings: TemplateStringsArray, ...values: Array<string | number>): string {
  let out = strings[0] ?? '';
  values.forEach((v, i) => {
    out += encodeURIComponent(String(v)) + (strings[i + 1] ?? '');
  });
  return out;
}
