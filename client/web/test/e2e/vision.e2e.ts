// Vision and in-game commentary against the fake API and the fake bridge: starting the metered
// session shows the panel and chat messages carry the screenshot; a slow capture goes without it;
// the server closing the session for lack of stones opens the auto-close dialog once; a low
// balance and a session elsewhere refuse the start; "看一眼" speaks its reply. The AI-partner mode
// for CS2 with "llm_text" comments a game-state update (a failed speech shows its toast); "voice"
// asks nothing.
// Screenshots: vision-panel, vision-commentary.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness } from './harness';

afterAll(closeBrowser);
beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});

async function open(before = ''): Promise<Harness> {
  const h = await openPage('main', { session: '13800000001', beforeLoad: before });
  await h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
  await h.page.locator('[data-service-ready="aiProbe"]').waitFor({ state: 'attached' });
  await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: 'AI陪伴' }).click();
  await h.page.locator('[data-id="lin-shuang"]').getByRole('button', { name: '开始对话' }).click();
  await h.page.getByTestId('chat-stage').waitFor();
  return h;
}

const visionButton = (h: Harness) => h.page.getByTestId('vision-button');
const chatBodies = async (h: Harness) =>
  (await h.apiRequests('/api/v1/llm/chat')).map((r) => r['body'] as Record<string, unknown>);
const withImage = (b: Record<string, unknown>) => JSON.stringify(b['messages']).includes('image_url');
const send = async (h: Harness, text: string) => {
  const input = h.page.getByRole('textbox', { name: '消息' });
  await input.fill(text);
  await input.press('Enter');
  await h.page.getByTestId('messages').getByText(`收到：${text}`).waitFor();
};
const speechKeys = (h: Harness) =>
  h.page.evaluate(() => [...((window as never as { __velqSpeechKeys?: string[] }).__velqSpeechKeys ?? [])]);
const sessionReads = async (h: Harness) => (await h.apiRequests('/api/v1/vision/session')).length;

describe('vision session', () => {
  it('starts from the button: the panel counts the time and warns under 5 stones, and a chat message carries the screenshot', async () => {
    const h = await open();
    await visionButton(h).getByText('视界 · 20 灵石/小时').waitFor();
    await visionButton(h).click();
    const panel = h.page.getByTestId('vision-panel');
    await panel.getByText(/^已用 00:00:0\d · 已消耗 [\d.]+ 灵石 · 余额 1280$/).waitFor();
    await panel.getByText('视界运行中 —— 点下面的「看一眼」，它会把看到的说出来。').waitFor();
    expect(await h.apiRequests('/api/v1/vision/session/start')).toHaveLength(1);
    await send(h, '这波怎么打');
    expect((await chatBodies(h)).map(withImage)).toEqual([true]);
    await fixture('/fake-clone', { stones: 4 });
    await panel.getByText('余额不足 5 灵石，即将自动关闭').waitFor();
    await h.shot('vision-panel');
    await visionButton(h).click();
    await panel.waitFor({ state: 'detached' });
    expect(await h.apiRequests('/api/v1/vision/session/stop')).toHaveLength(1);
    await h.close();
  });

  it('sends the message without the screenshot when the capture takes 1.5 s', async () => {
    await fixture('/fake-clone', { vision: true });
    const h = await open('globalThis.__velqFakeVision = { delayMs: 1500 };');
    await send(h, '慢一点');
    expect((await chatBodies(h)).map(withImage)).toEqual([false]);
    expect(await h.bridgeCalls('capture_screen_for_vision')).toHaveLength(1);
    await h.close();
  });

  it('opens the auto-close dialog once when the server closes the session for lack of stones', async () => {
    const h = await open();
    await visionButton(h).click();
    await h.page.getByTestId('vision-panel').waitFor();
    await fixture('/fake-clone', { visionClose: 'insufficient' });
    const dialog = h.page.getByRole('dialog', { name: '视界已自动关闭' });
    await dialog.getByText(/^灵石余额已用完（本次使用 1 分，消耗 [\d.]+ 灵石）。充值后可继续开启视界。$/).waitFor();
    await dialog.getByRole('button', { name: '去充值' }).waitFor();
    await h.page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    const reads = await sessionReads(h);
    await expect.poll(() => sessionReads(h), { timeout: 30_000 }).toBeGreaterThan(reads + 1);
    expect(await dialog.count()).toBe(0);
    expect(await h.page.getByTestId('vision-panel').count()).toBe(0);
    await h.close();
  });

  it('with 19 stones shows "灵石不足" without asking the server; with 20 it asks', async () => {
    await fixture('/fake-clone', { stones: 19 });
    const h = await open();
    await expect.poll(() => sessionReads(h)).toBeGreaterThan(0);
    await visionButton(h).click();
    const dialog = h.page.getByRole('dialog', { name: '灵石不足' });
    await dialog.getByText('视界需要至少 20 灵石才能开启（当前余额 19 灵石）。').waitFor();
    expect(await h.apiRequests('/api/v1/vision/session/start')).toEqual([]);
    await dialog.getByRole('button', { name: '知道了' }).click();
    await fixture('/fake-clone', { stones: 20 });
    const reads = await sessionReads(h);
    await expect.poll(() => sessionReads(h)).toBeGreaterThan(reads);
    await visionButton(h).click();
    await h.page.getByTestId('vision-panel').waitFor();
    expect(await h.apiRequests('/api/v1/vision/session/start')).toHaveLength(1);
    await h.close();
  });

  it('a session running on another device refuses the start with its toast', async () => {
    await fixture('/fake-clone', { visionElsewhere: true });
    const h = await open();
    await expect.poll(() => sessionReads(h)).toBeGreaterThan(0);
    await visionButton(h).click();
    await h.page.getByText('视界已在其他设备运行').waitFor();
    expect(await h.page.getByTestId('vision-panel').count()).toBe(0);
    await h.close();
  });

  it('any 409 on the start reads "视界已在其他设备运行", whatever the server\'s text', async () => {
    await fixture('/__fixture/fail', {
      method: 'POST',
      path: '/api/v1/vision/session/start',
      status: 409,
      body: { detail: '会话冲突', code: 'CONFLICT' },
      times: 1,
    });
    const h = await open();
    await expect.poll(() => sessionReads(h)).toBeGreaterThan(0);
    await visionButton(h).click();
    await h.page.getByRole('status').filter({ hasText: '视界已在其他设备运行' }).waitFor();
    expect(await h.page.getByText('会话冲突').count()).toBe(0);
    await h.close();
  });

  it('"看一眼" looks once, shows the thumbnail and tokens, and speaks the reply under a vision key', async () => {
    const h = await open();
    await expect.poll(() => sessionReads(h)).toBeGreaterThan(0);
    await visionButton(h).click();
    const panel = h.page.getByTestId('vision-panel');
    await panel.getByRole('button', { name: '看一眼' }).click();
    await expect
      .poll(() => panel.getByTestId('vision-look-text').textContent())
      .toBe('收到：看一眼我的屏幕，用一句话说说你看到了什么。');
    await panel.getByRole('img', { name: '本次发给视界的缩图' }).waitFor();
    await panel.getByText(/^本次输入 10 token · 输出 \d+ token$/).waitFor();
    const [body] = await chatBodies(h);
    expect(withImage(body!)).toBe(true);
    expect(body!['system_prompt']).toBeTruthy();
    await expect.poll(async () => (await speechKeys(h)).some((k) => /^vision:lin-shuang:\d+$/.test(k))).toBe(true);
    await h.close();
  });

  it('"看一眼" sends the user\'s own prompt and stays silent with "视界回复语音播报" off', async () => {
    const h = await open(
      `localStorage.setItem('velq_ai_dialog_v1', JSON.stringify({ vision: { prompt: '只数一数屏幕上有几个窗口', speak: false } }));`,
    );
    await expect.poll(() => sessionReads(h)).toBeGreaterThan(0);
    await visionButton(h).click();
    const panel = h.page.getByTestId('vision-panel');
    await panel.getByRole('button', { name: '看一眼' }).click();
    await panel.getByTestId('vision-look-text').waitFor();
    await expect.poll(async () => (await chatBodies(h)).length).toBeGreaterThan(0);
    const [body] = await chatBodies(h);
    expect(String(body!['system_prompt'])).toContain('只数一数屏幕上有几个窗口');
    expect((await speechKeys(h)).filter((k) => k.startsWith('vision:'))).toEqual([]);
    await h.close();
  });
});

const CS2 = `localStorage.setItem('velq_selected_game', 'csgo'); localStorage.setItem('velq_active_agent', 'lin-shuang');`;

describe('in-game commentary', () => {
  it('with "llm_text" comments a CS2 kill: the scene, the stored reply, the stage and a game-event key', async () => {
    const h = await open(`${CS2} localStorage.setItem('game_response_mode', 'llm_text');`);
    await h.page.getByRole('button', { name: '游戏陪伴' }).click();
    await h.page.getByRole('button', { name: '陪伴中' }).waitFor();
    await expect.poll(async () => (await h.bridgeCalls('start_gsi_server')).length).toBe(1);
    await h.emit('velq-event', { GsiKdaUpdate: { kills: 1, deaths: 0, kill_count: 1 } });
    await expect.poll(async () => (await h.apiRequests('/api/v1/llm/game-event')).length).toBe(1);
    const [first] = (await h.apiRequests('/api/v1/llm/game-event')).map((r) => r['body'] as Record<string, unknown>);
    expect(first!['scene']).toEqual({ gameKey: 'csgo', game: 'CS2', event: '击杀', killCount: 1 });
    const reply =
      '收到：游戏中发生了事件：KDA 更新: 1/0。作为凌霜，对此事件发表一句简短评论（1句话即可，不要超过2句）。';
    await h.page.getByTestId('messages').getByText(reply).waitFor();
    const saved = (await h.bridgeCalls('save_message')).map(
      (c) => c.args as { role: string; content: string; agentId?: string },
    );
    expect(saved.at(-1)).toMatchObject({ role: 'assistant', content: reply });
    await expect
      .poll(async () => (await speechKeys(h)).some((k) => k.startsWith('game-event:lin-shuang:KDA 更新: 1/0:')))
      .toBe(true);
    await h.shot('vision-commentary');

    await h.emit('velq-event', { GsiKdaUpdate: { kills: 3, deaths: 0, kill_count: 2 } });
    await expect.poll(async () => (await h.apiRequests('/api/v1/llm/game-event')).length).toBe(2);
    const second = (await h.apiRequests('/api/v1/llm/game-event'))[1]!['body'] as Record<string, unknown>;
    expect(second['scene']).toEqual({ gameKey: 'csgo', game: 'CS2', event: '击杀', killCount: 2, killLabel: '双杀' });
    await h.close();
  });

  it('a comment whose speech fails shows "AI 语音播报失败：…"', async () => {
    await fixture('/__fixture/fail', {
      method: 'POST',
      path: '/api/v1/tts/synthesize',
      status: 500,
      body: { detail: '合成服务异常' },
    });
    const h = await open(`${CS2} localStorage.setItem('game_response_mode', 'llm_text');`);
    await h.page.getByRole('button', { name: '游戏陪伴' }).click();
    await expect.poll(async () => (await h.bridgeCalls('start_gsi_server')).length).toBe(1);
    await h.emit('velq-event', { GsiKdaUpdate: { kills: 0, deaths: 1 } });
    await h.page.getByText(/^AI 语音播报失败：/).waitFor();
    const [body] = (await h.apiRequests('/api/v1/llm/game-event')).map((r) => r['body'] as Record<string, unknown>);
    expect(body!['scene']).toEqual({ gameKey: 'csgo', game: 'CS2', event: '阵亡', killCount: 1 });
    await h.close();
  });

  it('with "voice" asks the model nothing', async () => {
    const h = await open(`${CS2} localStorage.setItem('game_response_mode', 'voice');`);
    await h.page.getByRole('button', { name: '游戏陪伴' }).click();
    await h.page.getByRole('button', { name: '陪伴中' }).waitFor();
    await expect.poll(async () => (await h.bridgeCalls('start_gsi_server')).length).toBe(1);
    await h.emit('velq-event', { GsiKdaUpdate: { kills: 1, deaths: 0, kill_count: 1 } });
    await new Promise((r) => setTimeout(r, 800));
    expect(await h.apiRequests('/api/v1/llm/game-event')).toEqual([]);
    await h.close();
  });
});
