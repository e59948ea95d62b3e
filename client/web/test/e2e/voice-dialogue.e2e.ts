// Hands-free talk in the AI partner's chat stage, in chromium with its fake capture device fed a
// looping tone-burst WAV made here (one burst ≈ one utterance every 3 s) and scripted
// `asr_recognize` answers: the name wakes the partner, a command after the name goes to the model,
// a sleep word sends it back to waiting, a recognition failure with the model missing opens the
// speech-recognition download dialog, and a refused microphone shows the browser's own text.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness } from './harness';
import { launchWithToneBursts } from './fakeCapture';

const NAME = '凌霜';
const WAKE_REPLIES = ['我在', '哎，我在呢', '嗯？你说'];

beforeAll(launchWithToneBursts);
afterAll(closeBrowser);
beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});

type Answer = string | { reject: string };

/** The chat stage of 凌霜 with voice input on; `texts` answer the recognitions in turn. */
async function talk(texts: Answer[], opts: { microphone?: boolean } = {}): Promise<Harness> {
  const h = await openPage('main', {
    session: '13800000001',
    beforeBridge: `window.__asrTexts = ${JSON.stringify(texts)};
      window.__VELQ_FAKE_CONFIG__.commands.asr_recognize = () => {
        const t = window.__asrTexts.shift();
        if (t && typeof t === 'object') throw t.reject;
        return t ?? '';
      };`,
  });
  if (opts.microphone !== false) await h.context.grantPermissions(['microphone']);
  h.page.setDefaultTimeout(15000);
  await h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
  await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: 'AI陪伴' }).click();
  await h.page.locator('[data-id="lin-shuang"]').getByRole('button', { name: '开始对话' }).click();
  await h.page.getByTestId('chat-stage').waitFor();
  await h.page.evaluate(() =>
    window.dispatchEvent(new CustomEvent('velq-voice-toggle', { detail: { enabled: true } })),
  );
  await h.page.getByTestId('voice-state').waitFor();
  return h;
}

const label = (h: Harness) => h.page.getByTestId('voice-state').textContent();
const synthTexts = async (h: Harness) =>
  (await h.apiRequests('/api/v1/tts/synthesize')).map((r) => (r['body'] as { text: string }).text);
/** Whether a POST to /llm/chat carried the text. */
const chatCarried = async (h: Harness, text: string) =>
  (await h.apiRequests('/api/v1/llm/chat')).some((r) => JSON.stringify(r['body']).includes(text));
const recognitions = (h: Harness) => h.bridgeCalls('asr_recognize');

describe('voice dialogue in the chat stage', () => {
  it('waits for its name, answers the name with a wake reply and then says 你好', async () => {
    const h = await talk([NAME]);
    await expect
      .poll(() => synthTexts(h), { timeout: 30_000 })
      .toEqual(expect.arrayContaining([expect.toSatisfy((t: string) => WAKE_REPLIES.includes(t))]));
    await expect.poll(() => chatCarried(h, '你好'), { timeout: 30_000 }).toBe(true);
    await h.page.getByTestId('messages').getByText('收到：你好').waitFor();
    const states = (await h.bridgeCalls('plugin:event|emit'))
      .map((c) => c.args as { event: string; payload: { state: string } })
      .filter((e) => e.event === 'pet-voice-state')
      .map((e) => e.payload.state);
    expect(states).toEqual(expect.arrayContaining(['idle', 'speaking', 'listening']));
    const wav = (await recognitions(h))[0]!;
    expect(String.fromCharCode(...wav.bytes!.slice(0, 4))).toBe('RIFF');
    await h.shot('voice-dialogue-awake');
    await h.close();
  });

  it('sends the words after the name to the model', async () => {
    const h = await talk([`${NAME}，今天怎么样`]);
    await expect.poll(() => chatCarried(h, '今天怎么样'), { timeout: 30_000 }).toBe(true);
    expect(await chatCarried(h, NAME + '，')).toBe(false);
    await h.page.getByTestId('messages').getByText('收到：今天怎么样').waitFor();
    await h.close();
  });

  it('a sleep word sends it back to waiting for its name', async () => {
    const h = await talk([NAME, '退下吧']);
    await expect.poll(() => synthTexts(h), { timeout: 30_000 }).toContain('好，我先退下啦');
    await expect.poll(() => label(h), { timeout: 30_000 }).toBe(`等待唤醒「${NAME}」`);
    await h.close();
  });

  it('a recognition failure with the model missing opens the speech-recognition download dialog', async () => {
    const h = await talk([{ reject: '识别服务未启动' }]);
    const dialog = h.page.locator('[aria-labelledby="model-dialog-title"]');
    await dialog.waitFor({ timeout: 30_000 });
    expect(await dialog.textContent()).toContain('唤醒词与语音输入需要语音识别模型');
    expect(await h.page.getByTestId('stage-error').textContent()).toBe('语音识别模型未下载，唤醒词与语音输入暂不可用');
    await h.shot('voice-dialogue-model-missing');
    await h.close();
  });

  it("a refused microphone shows the browser's text", async () => {
    const h = await talk([], { microphone: false });
    await expect
      .poll(() =>
        h.page
          .getByTestId('stage-error')
          .textContent()
          .catch(() => ''),
      )
      .toBe('Permission denied');
    expect(await label(h)).toBe(`等待唤醒「${NAME}」`);
    await h.close();
  });
});
