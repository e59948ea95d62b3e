import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { VelqIpc } from '../bridge';
import {
  apiRequest,
  BODY_TIMEOUT_MS,
  fetchWithTimeout,
  filterDetail,
  HttpError,
  MSG_EMPTY,
  MSG_INVALID,
  MSG_TIMEOUT,
  MSG_TOO_LARGE,
  path,
  queryString,
  readJsonBody,
  REQUEST_TIMEOUT_MS,
  RESPONSE_CAP_BYTES,
} from './client';
import appJson from '../../../context/app.json';
import { resetClientVersion, VERSION_QUERY_TIMEOUT_MS } from './version';

const URL_ = 'https://api.velq.invalid/api/v1/x';

function json(status: number, body: unknown, headers: Record<string, string> = {}): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json', ...headers } });
}

function chunked(chunks: Uint8Array[], onCancel?: () => void): ReadableStream<Uint8Array> {
  let i = 0;
  return new ReadableStream<Uint8Array>({
    pull(c) {
      if (i < chunks.length) c.enqueue(chunks[i++]!);
      else c.close();
    },
    cancel() {
      onCancel?.();
    },
  });
}

let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  resetClientVersion();
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__VELQ_IPC__;
});

describe('filterDetail', () => {
  it.each([
    ['a 500 traceback is hidden', 'Traceback (most recent call last): boom', undefined],
    ['stack trace', 'java stack trace at x', undefined],
    ['the word sql', 'bad SQL near select', undefined],
    ['sqlite', 'sqlite3.OperationalError', undefined],
    ['the word sql only as a word', 'mysqlish things happen', 'mysqlish things happen'],
    ['bearer and a blank', 'token Bearer abc invalid', undefined],
    ['loopback names', 'cannot reach localhost', undefined],
    ['loopback address', 'dial 127.0.0.1:5432 refused', undefined],
    ['drive path', 'file C:\\app\\x.py missing', undefined],
    ['unix paths', 'at /home/svc/app.py', undefined],
    ['urls', 'see https://internal/x', undefined],
    ['line break and tab become single blanks', ' 余额\n不足\t\t请充值 ', '余额 不足 请充值'],
    ['only control characters', '\u0000\u0007\n', undefined],
    ['not text', 42, undefined],
  ])('%s', (_name, detail, shown) => {
    expect(filterDetail(detail)).toBe(shown);
  });

  it('cuts a long detail to 300 characters', () => {
    expect(filterDetail('字'.repeat(400))).toBe('字'.repeat(300));
  });
});

describe('queryString', () => {
  it.each([
    [{ page: 1, q: '', tag: null }, '?page=1'],
    [{ a: undefined, b: '' }, ''],
    [{ q: '陪玩 a&b', n: 0, f: false }, '?q=%E9%99%AA%E7%8E%A9%20a%26b&n=0&f=false'],
  ])('%j → %s', (params, expected) => {
    expect(queryString(params)).toBe(expected);
  });
});

describe('path', () => {
  it.each([
    [42, '/api/v1/chat/sessions/42/messages'],
    ['../admin', '/api/v1/chat/sessions/..%2Fadmin/messages'],
    ['1?x=2#y', '/api/v1/chat/sessions/1%3Fx%3D2%23y/messages'],
  ])('encodes the id %j as one segment', (id, expected) => {
    expect(path`/api/v1/chat/sessions/${id}/messages`).toBe(expected);
  });
});

describe('apiRequest failures', () => {
  it.each([
    [
      'a detail with internals shows the lead-in and status',
      500,
      { detail: 'Traceback: x', code: 'E' },
      '加载失败 (500)',
      'E',
    ],
    [
      'a filtered detail is the message',
      400,
      { detail: '余额\n不足', code: 'INSUFFICIENT_STONE_BALANCE' },
      '余额 不足',
      'INSUFFICIENT_STONE_BALANCE',
    ],
    [
      'an error code of 150 characters is cut to 100',
      409,
      { detail: '冲突', code: 'C'.repeat(150) },
      '冲突',
      'C'.repeat(100),
    ],
    ['a body that is not JSON counts as no body', 502, '<html>', '加载失败 (502)', undefined],
  ])('%s', async (_n, status, body, message, code) => {
    fetchMock.mockResolvedValue(typeof body === 'string' ? new Response(body, { status }) : json(status, body));
    const err = await apiRequest(URL_, {}, '加载失败').catch((e: unknown) => e);
    expect(err).toBeInstanceOf(HttpError);
    expect(err).toMatchObject({ name: 'HttpError', message, status, code });
  });

  it('uses 请求失败 when the caller gives no lead-in', async () => {
    fetchMock.mockResolvedValue(new Response('', { status: 503 }));
    await expect(apiRequest(URL_)).rejects.toMatchObject({ message: '请求失败 (503)', status: 503 });
  });
});

describe('apiRequest bodies', () => {
  it('returns nothing for a 204 when an empty body is allowed, and fails without the flag', async () => {
    fetchMock.mockImplementation(async () => new Response(null, { status: 204 }));
    await expect(apiRequest(URL_, {}, 'x', { allowEmptyBody: true })).resolves.toBeUndefined();
    await expect(apiRequest(URL_)).rejects.toThrow(MSG_INVALID);
  });

  it('refuses a declared content length of 3 MiB without reading', async () => {
    const getReader = vi.fn();
    const reply = { headers: new Headers({ 'content-length': String(3 * 1024 * 1024) }), body: { getReader } };
    await expect(readJsonBody(reply as never)).rejects.toThrow(MSG_TOO_LARGE);
    expect(getReader).not.toHaveBeenCalled();
  });

  it('fails a chunked body at the chunk that crosses 2 MiB and cancels the stream', async () => {
    const half = new Uint8Array(RESPONSE_CAP_BYTES / 2);
    const chunks = [half, half, new Uint8Array(1), ...Array.from({ length: 20 }, () => new Uint8Array(10))];
    let pulls = 0;
    const cancelled = vi.fn();
    const body = new ReadableStream<Uint8Array>(
      {
        pull(c) {
          c.enqueue(chunks[pulls++]!);
        },
        cancel: cancelled,
      },
      { highWaterMark: 0 },
    );
    await expect(readJsonBody({ body })).rejects.toThrow(MSG_TOO_LARGE);
    await vi.waitFor(() => expect(cancelled).toHaveBeenCalled());
    expect(pulls).toBe(3);
  });

  it('accepts exactly 2 MiB', async () => {
    const text = `"${'a'.repeat(RESPONSE_CAP_BYTES - 2)}"`;
    await expect(readJsonBody({ body: chunked([new TextEncoder().encode(text)]) })).resolves.toHaveLength(
      RESPONSE_CAP_BYTES - 2,
    );
  });

  it.each([
    ['a text-only reader', { text: async () => '{"a":1}' }, { a: 1 }],
    ['a json-only reader', { json: async () => ({ b: 2 }) }, { b: 2 }],
  ])('reads %s', async (_n, reply, value) => {
    await expect(readJsonBody(reply)).resolves.toEqual(value);
  });

  it.each([
    ['neither reader', {}, MSG_EMPTY],
    ['a text reader that fails', { text: async () => Promise.reject(new Error('x')) }, MSG_INVALID],
    ['oversize text', { text: async () => 'a'.repeat(RESPONSE_CAP_BYTES + 1) }, MSG_TOO_LARGE],
    ['invalid JSON text', { text: async () => '{' }, MSG_INVALID],
  ])('fails with %s', async (_n, reply, message) => {
    await expect(readJsonBody(reply)).rejects.toThrow(message);
  });

  it('fails a body that stalls past 10 s with the time-out message', async () => {
    vi.useFakeTimers();
    const stalled = new ReadableStream<Uint8Array>({ pull: () => new Promise(() => {}) });
    const p = readJsonBody({ body: stalled });
    const check = expect(p).rejects.toThrow(MSG_TIMEOUT);
    await vi.advanceTimersByTimeAsync(BODY_TIMEOUT_MS);
    await check;
  });
});

describe('fetchWithTimeout', () => {
  function hangingFetch() {
    fetchMock.mockImplementation(
      (_u: unknown, init: RequestInit) =>
        new Promise((_, reject) => init.signal!.addEventListener('abort', () => reject(init.signal!.reason))),
    );
  }

  it('fails with the time-out message after 30 s without a response head', async () => {
    vi.useFakeTimers();
    hangingFetch();
    const p = fetchWithTimeout(URL_);
    const check = expect(p).rejects.toThrow(MSG_TIMEOUT);
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS);
    await check;
  });

  it('passes on the caller’s own abort, not the time-out message', async () => {
    hangingFetch();
    const caller = new AbortController();
    const reason = new DOMException('stop', 'AbortError');
    const p = fetchWithTimeout(URL_, { signal: caller.signal });
    caller.abort(reason);
    await expect(p).rejects.toBe(reason);
  });

  it('names the host when the fetch itself fails', async () => {
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
    await expect(fetchWithTimeout(URL_)).rejects.toThrow(
      '无法连接服务器（api.velq.invalid）：网络异常、服务未启动或请求超时，请检查网络后重试',
    );
  });

  it('merges request, option and version headers with the options winning', async () => {
    fetchMock.mockResolvedValue(json(200, {}));
    const req = new Request(URL_, { headers: { 'X-A': 'req', 'X-B': 'req' } });
    await fetchWithTimeout(req, { headers: { 'X-B': 'opt' } });
    const headers = fetchMock.mock.calls[0]![1].headers as Headers;
    expect([headers.get('X-A'), headers.get('X-B'), headers.get('X-Client-Version')]).toEqual(['req', 'opt', 'dev']);
  });

  it('stamps the shell’s version, and the built version when the version query hangs or is refused', async () => {
    fetchMock.mockResolvedValue(json(200, {}));
    const answer = vi.fn(async () => '2.7.1-shell');
    window.__VELQ_IPC__ = { invoke: answer } as unknown as VelqIpc;
    await fetchWithTimeout(URL_);
    await fetchWithTimeout(URL_);
    expect(answer).toHaveBeenCalledTimes(1);
    expect((fetchMock.mock.calls[1]![1].headers as Headers).get('X-Client-Version')).toBe('2.7.1-shell');

    resetClientVersion();
    vi.useFakeTimers();
    window.__VELQ_IPC__ = { invoke: () => new Promise(() => {}) } as unknown as VelqIpc;
    const p = fetchWithTimeout(URL_);
    await vi.advanceTimersByTimeAsync(VERSION_QUERY_TIMEOUT_MS - 1);
    expect(fetchMock).toHaveBeenCalledTimes(2); // the request waits for the version
    await vi.advanceTimersByTimeAsync(1);
    await p;
    expect((fetchMock.mock.calls[2]![1].headers as Headers).get('X-Client-Version')).toBe(appJson.version);

    resetClientVersion();
    window.__VELQ_IPC__ = {
      invoke: async () => Promise.reject('plugin:app|version not allowed on window "voice"'),
    } as unknown as VelqIpc;
    await fetchWithTimeout(URL_);
    expect((fetchMock.mock.calls[3]![1].headers as Headers).get('X-Client-Version')).toBe(appJson.version);
  });
});
