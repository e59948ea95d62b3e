// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createServer as createHttpServer } from 'node:http';
import { createServer } from 'node:net';
import { FAKE_REPLY, type FakeProvider, fakeAudio, startFakeProvider } from './fixtures/provider.mjs';
import { providerById, type Dialect, type TaskKey } from './catalogue';
import type { ModelSource } from './config';
import {
  MSG_KEY_TARGET,
  MSG_TIMEOUT,
  MSG_TOO_LARGE,
  type ByokRoute,
  bytesToBase64,
  connectFailed,
  errorDetail,
  keyMayGoTo,
  providerChat,
  providerSpeech,
  providerTranscribe,
  testConnection,
  testSpeech,
} from './provider';

const commands = vi.hoisted(() => ({
  qwenTtsSynthesize: vi.fn(),
  volcTtsSynthesize: vi.fn(),
}));
vi.mock('../../generated/commands', () => commands);

let fp: FakeProvider;
let closedBase: string;

beforeAll(async () => {
  fp = await startFakeProvider();
  // A loopback port nobody listens on.
  const s = createServer();
  await new Promise<void>((r) => s.listen(0, '127.0.0.1', () => r()));
  const port = (s.address() as { port: number }).port;
  await new Promise<void>((r) => s.close(() => r()));
  closedBase = `http://127.0.0.1:${port}/v1`;
});
afterAll(() => fp.close());
beforeEach(() => {
  fp.mode();
  commands.qwenTtsSynthesize.mockReset();
  commands.volcTtsSynthesize.mockReset();
});

function route(providerId: string, task: TaskKey, over: Partial<ModelSource> = {}): ByokRoute {
  const provider = providerById(providerId)!;
  const cap = ({ llm: 'chat', vlm: 'vision', tts: 'speech', stt: 'transcription' } as const)[task];
  return {
    mode: 'byok',
    task,
    provider,
    api: provider.api[cap] as Dialect,
    source: { id: 's1', providerId, key: 'sk-test', base: fp.url, model: 'm1', name: 'n', ...over },
  };
}
const chat = (r = route('deepseek', 'llm'), timeoutMs?: number) =>
  providerChat(r, { messages: [{ role: 'user', content: 'hi' }], timeoutMs });
const headerOf = (i = 0) => fp.requests[i]?.headers['authorization'];

describe('request pipeline', () => {
  it('maps time-outs, refused connections and oversized bodies to their texts', async () => {
    fp.mode({ slow: 400 });
    await expect(chat(undefined, 100)).rejects.toThrow(MSG_TIMEOUT);
    await expect(chat(route('deepseek', 'llm', { base: closedBase }))).rejects.toThrow(connectFailed(90_000));
    expect(connectFailed(90_000)).toBe('连接服务商失败（90s）：网络不可达、被服务商 CORS 拒绝或地址发生重定向');
    await expect(providerSpeech(route('silicon', 'tts', { base: closedBase }), { text: 'x' })).rejects.toThrow(
      '连接服务商失败（60s）',
    );
    fp.mode({ big: true });
    await expect(chat()).rejects.toThrow(MSG_TOO_LARGE);
    await expect(providerSpeech(route('silicon', 'tts'), { text: 'x' })).rejects.toThrow(MSG_TOO_LARGE);
  });

  it.each([
    ['error text', 401, '{"error":"bad key"}', '服务商返回 HTTP 401：bad key'],
    ['error object', 400, '{"error":{"message":"model missing"}}', '服务商返回 HTTP 400：model missing'],
    ['detail', 422, '{"detail":"d"}', '服务商返回 HTTP 422：d'],
    ['message', 500, '{"message":"m"}', '服务商返回 HTTP 500：m'],
    ['msg', 503, '{"msg":"busy"}', '服务商返回 HTTP 503：busy'],
    ['no detail', 502, '{"other":1}', '服务商返回 HTTP 502'],
    ['empty body', 500, '', '服务商返回 HTTP 500'],
    ['plain text cut to 200', 500, 'x'.repeat(300), `服务商返回 HTTP 500：${'x'.repeat(200)}`],
    ['echoed key hidden', 401, '{"error":"key sk-test is invalid"}', '服务商返回 HTTP 401：key *** is invalid'],
  ])('status failure: %s', async (_what, status, body, text) => {
    fp.mode({ error: { status, body } });
    await expect(chat()).rejects.toMatchObject({ message: text });
  });

  it('a redirect is an error and is not followed', async () => {
    const hop = createHttpServer((req, res) => {
      res.writeHead(307, { Location: `${fp.url}${(req.url ?? '').replace(/^\/v1/, '')}` });
      res.end();
    });
    await new Promise<void>((r) => hop.listen(0, '127.0.0.1', () => r()));
    try {
      const port = (hop.address() as { port: number }).port;
      const before = fp.requests.length;
      await expect(chat(route('deepseek', 'llm', { base: `http://127.0.0.1:${port}/v1` }))).rejects.toThrow(
        connectFailed(90_000),
      );
      expect(fp.requests.length).toBe(before);
    } finally {
      await new Promise<void>((r) => hop.close(() => r()));
    }
  });

  it('reads the detail from the first field present', () => {
    expect(errorDetail('{"error":{"message":"a"},"detail":"b"}')).toBe('a');
    expect(errorDetail('{"detail":"b","message":"c"}')).toBe('b');
    expect(errorDetail('not json')).toBe('not json');
  });

  it('sends the bearer header only with a key, and a key only to https or loopback', async () => {
    await chat();
    expect(headerOf()).toBe('Bearer sk-test');
    fp.mode();
    await chat(route('deepseek', 'llm', { key: '' }));
    expect(headerOf()).toBeUndefined();
    fp.mode();
    await expect(chat(route('deepseek', 'llm', { base: 'http://provider.test/v1' }))).rejects.toThrow(MSG_KEY_TARGET);
    await expect(
      providerSpeech(route('qwen', 'tts', { base: 'http://provider.test/v1' }), { text: 'x' }),
    ).rejects.toThrow(MSG_KEY_TARGET);
    expect(fp.requests).toHaveLength(0);
    expect(commands.qwenTtsSynthesize).not.toHaveBeenCalled();
    const cases: Array<[string, boolean]> = [
      ['https://api.example.test/v1', true],
      ['http://127.0.0.1:9/v1', true],
      ['http://localhost/v1', true],
      ['http://[::1]:8080/v1', true],
      ['http://192.168.1.2/v1', false],
      ['http://localhost.example.test/v1', false],
      ['ftp://127.0.0.1/v1', false],
      ['not a url', false],
    ];
    for (const [url, ok] of cases) expect([url, keyMayGoTo(url)]).toEqual([url, ok]);
  });
});

describe('dialects', () => {
  it('chat posts the model, messages and defaults and returns the first choice', async () => {
    await expect(chat()).resolves.toBe(FAKE_REPLY);
    const r = fp.requests[0]!;
    expect([r.method, r.path]).toEqual(['POST', '/v1/chat/completions']);
    expect(JSON.parse(r.body as string)).toEqual({
      model: 'm1',
      messages: [{ role: 'user', content: 'hi' }],
      max_tokens: 2048,
      temperature: 0.7,
    });
    fp.mode({ error: { status: 200, body: '{"choices":[]}' } });
    await expect(chat()).rejects.toThrow('服务商未返回回复内容');
    fp.mode({ error: { status: 200, body: '<html>' } });
    await expect(chat()).rejects.toThrow('服务商响应不是合法 JSON');
  });

  it('openai speech returns the audio as the same base64 as Node', async () => {
    const audio = await providerSpeech(route('silicon', 'tts'), { text: '你好' });
    expect(audio).toBe(fakeAudio().toString('base64'));
    const body = JSON.parse(fp.requests[0]!.body as string);
    expect(body).toEqual({
      model: 'm1',
      input: '你好',
      voice: 'FunAudioLLM/CosyVoice2-0.5B:alex',
      response_format: 'mp3',
    });
    const big = new Uint8Array(200_001).map((_, i) => (i * 7919) & 0xff);
    expect(bytesToBase64(big)).toBe(Buffer.from(big).toString('base64'));
  });

  it.each([
    ['valid hex', { hex: '48656c6c6f' }, 'SGVsbG8='],
    ['odd length', { oddhex: true }, new Error('服务商返回的音频数据非法')],
    ['non-hex pair', { hex: 'zz00' }, new Error('服务商返回的音频数据非法')],
    ['empty audio', { hex: '' }, new Error('服务商未返回音频')],
    [
      'status code',
      { error: { status: 200, body: '{"base_resp":{"status_code":1004,"status_msg":"鉴权失败"}}' } },
      new Error('鉴权失败'),
    ],
    [
      'status code without text',
      { error: { status: 200, body: '{"base_resp":{"status_code":2}}' } },
      new Error('语音合成失败'),
    ],
  ])('minimax audio: %s', async (_what, mode, want) => {
    fp.mode(mode);
    const p = providerSpeech(route('minimax', 'tts'), { text: 't', speed: 1.2 });
    if (want instanceof Error) await expect(p).rejects.toMatchObject({ message: want.message });
    else await expect(p).resolves.toBe(want);
  });

  it('minimax posts its body with the voice setting', async () => {
    await providerSpeech(route('minimax', 'tts'), { text: 't', voice: 'female-yujie' });
    expect(JSON.parse(fp.requests[0]!.body as string)).toEqual({
      model: 'm1',
      text: 't',
      stream: false,
      voice_setting: { voice_id: 'female-yujie', speed: 1, vol: 1, pitch: 0 },
      audio_setting: { format: 'mp3', sample_rate: 32000, bitrate: 128000, channel: 1 },
    });
  });

  it('transcription sends a multipart form with the model and audio.wav', async () => {
    const wav = new Uint8Array([82, 73, 70, 70, 1, 2, 3]);
    await expect(providerTranscribe(route('silicon', 'stt'), wav)).resolves.toBe('识别结果');
    const body = fp.requests[0]!.body as { fields: Record<string, string>; files: Record<string, unknown> };
    expect(body.fields).toEqual({ model: 'm1' });
    expect(body.files['file']).toEqual({ name: 'audio.wav', type: 'application/octet-stream', size: 7 });
  });

  it('speech commands get the request; an empty DashScope key never reaches the command', async () => {
    commands.qwenTtsSynthesize.mockResolvedValue({ success: true, audio_base64: 'QUJD', error: null });
    await expect(providerSpeech(route('qwen', 'tts', { base: '' }), { text: 't', speed: 1.1 })).resolves.toBe('QUJD');
    expect(commands.qwenTtsSynthesize).toHaveBeenCalledWith({
      request: { apiKey: 'sk-test', text: 't', model: 'm1', format: 'mp3', voice: 'longanyang', speed: 1.1 },
    });
    commands.qwenTtsSynthesize.mockClear();
    await expect(providerSpeech(route('qwen', 'tts', { base: '', key: ' ' }), { text: 't' })).rejects.toThrow(
      '请先填 API Key',
    );
    expect(commands.qwenTtsSynthesize).not.toHaveBeenCalled();
    commands.volcTtsSynthesize.mockResolvedValue({ success: false, audio_base64: null, error: '音色不存在' });
    await expect(providerSpeech(route('volc-tts', 'tts', { base: '' }), { text: 't', voice: 'v1' })).rejects.toThrow(
      '音色不存在',
    );
    expect(commands.volcTtsSynthesize).toHaveBeenCalledWith({
      request: { apiKey: 'sk-test', text: 't', format: 'mp3', speaker: 'v1' },
    });
    commands.volcTtsSynthesize.mockResolvedValue({ success: true, audio_base64: null, error: null });
    await expect(providerSpeech(route('volc-tts', 'tts', { base: '' }), { text: 't' })).rejects.toThrow('语音合成失败');
  });
});

describe('tests of a source', () => {
  it('testSpeech reports size, empty audio and failures', async () => {
    const ok = await testSpeech(route('silicon', 'tts'));
    expect(ok).toEqual({ ok: true, message: '合成成功（约 98 KB）：Key、端点与音色都可用' });
    expect(JSON.parse(fp.requests[0]!.body as string).input).toBe('你好，这是一次语音合成测试。');
    fp.mode({ error: { status: 500, body: '{"message":"down"}' } });
    expect(await testSpeech(route('silicon', 'tts'))).toEqual({
      ok: false,
      message: '合成失败：服务商返回 HTTP 500：down',
    });
  });

  it.each([
    ['blank base', { key: 'k' }, '  ', undefined, { ok: false, message: '请先填写 Base URL' }],
    [
      'no key off loopback',
      { key: '' },
      'https://api.example.test/v1',
      undefined,
      { ok: false, message: '请先填写 API Key' },
    ],
    ['no key on loopback', { key: '' }, 'FP', undefined, { ok: true, message: '连接成功，检测到 2 个模型' }],
    [
      'refused key',
      { key: 'k' },
      'FP',
      { error: { status: 403 } },
      { ok: false, message: 'Key 无效或无权限（HTTP 403），请核对 Key 与账号额度' },
    ],
    [
      'other status',
      { key: 'k' },
      'FP',
      { error: { status: 404 } },
      { ok: false, message: '服务端返回 HTTP 404，请核对 Base URL 与服务商' },
    ],
    [
      'models list',
      { key: 'k' },
      'FP',
      { error: { status: 200, body: '{"models":[1]}' } },
      { ok: true, message: '连接成功，检测到 1 个模型' },
    ],
    [
      'no list',
      { key: 'k' },
      'FP',
      { error: { status: 200, body: 'x' } },
      { ok: true, message: '连接成功，该 Key 可用' },
    ],
  ])('testConnection: %s', async (_what, over, base, mode, want) => {
    fp.mode(mode);
    const source = route('deepseek', 'llm', over).source;
    expect(await testConnection(source, base === 'FP' ? fp.url : base)).toEqual(want);
    if (base === 'FP') expect(fp.requests[0]?.method).toBe('GET');
  });

  it('testConnection reports a refused connection', async () => {
    const r = await testConnection(route('deepseek', 'llm').source, closedBase);
    expect(r).toEqual({ ok: false, message: `连接失败：${connectFailed(15_000)}` });
  });
});
