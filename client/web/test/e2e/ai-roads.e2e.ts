// The AI roads in the built pages: an own-key chat goes from the page's origin to a fake provider
// on another loopback port through CORS, with the key only in its Authorization header (never in
// local storage, console output or the log collector); without CORS the call fails with the
// connection text; with the key store unavailable the key still works for the run.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { FAKE_REPLY, type FakeProvider, startFakeProvider } from '../../src/areas/ai/fixtures/provider.mjs';
import { closeBrowser, fixture, openPage, type Harness } from './harness';

const SENTINEL = 'sk-SENTINEL-e2e-41c9';
let fp: FakeProvider;

beforeAll(async () => {
  fp = await startFakeProvider();
});
afterAll(async () => {
  await closeBrowser();
  await fp.close();
});
beforeEach(async () => {
  fp.mode();
  await fixture('/__fixture/reset', { seed: 'test' });
});

type Ai = typeof import('../../src/areas/ai');

async function open(beforeLoad?: string): Promise<{ h: Harness; consoleText: string[] }> {
  const h = await openPage('main', { session: '13800000001', beforeLoad });
  const consoleText: string[] = [];
  h.page.on('console', (m) => consoleText.push(m.text()));
  await h.page.locator('[data-service-ready="aiProbe"]').waitFor({ state: 'attached' });
  return { h, consoleText };
}

/** Adds an own-key chat source at the fake provider and sends one chat; the reply or the error text. */
function chat(h: Harness, base: string, key: string) {
  return h.page.evaluate(
    async ([b, k]) => {
      const ai = (window as unknown as { __velqAi: Ai }).__velqAi;
      ai.addSource('llm', { id: 's1', providerId: 'deepseek', key: k!, base: b!, model: 'deepseek-chat', name: '' });
      try {
        return { reply: (await ai.chatWithAi('你好', '你是搭子')).content };
      } catch (e) {
        return { error: (e as Error).message };
      }
    },
    [base, key] as const,
  );
}

const storage = (h: Harness) => h.page.evaluate(() => JSON.stringify({ ...localStorage }));

describe('own-key chat from the page', () => {
  it('crosses CORS with the key only in the Authorization header', async () => {
    const { h, consoleText } = await open();
    expect(await chat(h, fp.url, SENTINEL)).toEqual({ reply: FAKE_REPLY });
    const posts = fp.requests.filter((r) => r.path === '/v1/chat/completions');
    expect(posts).toHaveLength(1);
    expect(posts[0]!.headers['authorization']).toBe(`Bearer ${SENTINEL}`);
    expect(posts[0]!.headers['origin']).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
    expect(JSON.stringify(posts[0]!.body)).not.toContain(SENTINEL);
    expect(await storage(h)).not.toContain(SENTINEL);
    expect(consoleText.join('\n')).not.toContain(SENTINEL);
    expect(JSON.stringify(await h.bridgeCalls('log_to_collector'))).not.toContain(SENTINEL);
    expect((await h.bridgeCalls('provider_key_set')).map((c) => c.args)).toEqual([
      { task: 'llm', id: 's1', key: SENTINEL },
    ]);
    await h.close();
  });

  it('fails with the connection text when the provider sends no CORS headers', async () => {
    fp.mode({ nocors: true });
    const { h } = await open();
    expect(await chat(h, fp.url, SENTINEL)).toEqual({
      error: '连接服务商失败（90s）：网络不可达、被服务商 CORS 拒绝或地址发生重定向',
    });
    await h.close();
  });

  it('keeps the key in memory for the run when the key store is unavailable', async () => {
    const { h } = await open('globalThis.__velqFakeKeys.unavailable = true;');
    expect(await chat(h, fp.url, SENTINEL)).toEqual({ reply: FAKE_REPLY });
    expect(fp.requests.find((r) => r.path === '/v1/chat/completions')?.headers['authorization']).toBe(
      `Bearer ${SENTINEL}`,
    );
    const state = await h.page.evaluate(() => {
      const ai = (window as unknown as { __velqAi: Ai }).__velqAi;
      return { mode: ai.keyStoreMode(), note: ai.keyStoreNote(), source: ai.keyNote('llm', 's1') };
    });
    expect(state).toEqual({
      mode: 'memory',
      note: '系统密钥服务不可用：Key 只保存在本次运行的内存中，重启应用后需重新填写',
      source: '系统密钥服务不可用：Key 只保存在本次运行的内存中，重启应用后需重新填写',
    });
    expect(await storage(h)).not.toContain(SENTINEL);
    await h.close();
  });
});
