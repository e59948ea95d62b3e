// The AI partner page against the fake API and the fake bridge: the persona cards, the welcome
// line spoken once, the chat request and its reply, the quota, own-key chat, errors, vision retry,
// statistics; the persona editor and the paid voice clone. Screenshots: companion-cards,
// companion-chat, companion-cleared, companion-editor, companion-clone.
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { FAKE_REPLY, type FakeProvider, startFakeProvider } from '../../src/areas/ai/fixtures/provider.mjs';
import { closeBrowser, fixture, openPage, type Harness } from './harness';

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

const TSUNDERE =
  '你性格傲娇。嘴上嫌弃但心里其实很关心对方，经常说"哼""我才不是关心你呢""随便你""笨蛋"。偶尔会脸红、说话结巴。回复简短，语气傲娇但不伤人。';
const LIN_LINE = '……你来了。坐吧，今天想聊什么？';
const EMOTIONS =
  '00睡眠、01唤醒、02待机、03好奇、04发呆、05加载、06休眠、07抖动唤醒、10开心、11疑惑、12失落、13惊讶、14害羞、15疲惫、16专注、17慌张、18无奈、19满意、20困惑、21生气、30思考、31接收任务、32处理中、33完成、34出错、35等待输入、36联网加载、37复述回忆、38拒绝、39输出回复、40检索资料、41停止终止';

const agent = (id: string, name: string, extra: Record<string, string> = {}) => ({
  id,
  name,
  nickname: '',
  avatar: '',
  personality: '爱笑',
  preset_id: 'custom',
  voice_id: 'longanxiaoxin',
  created_at: '2026-01-01 00:00:00',
  updated_at: '2026-01-01 00:00:00',
  ...extra,
});

async function open(
  opts: { agents?: unknown[]; before?: string; commands?: Record<string, unknown> } = {},
): Promise<Harness> {
  const seed = `(globalThis.__velqFakeAgents ??= { agents: [], messages: [], nextId: 1 }).agents.push(...${JSON.stringify(opts.agents ?? [])});`;
  const h = await openPage('main', {
    session: '13800000001',
    beforeLoad: seed + (opts.before ?? ''),
    commands: opts.commands,
  });
  await h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
  await h.page.locator('[data-service-ready="aiProbe"]').waitFor({ state: 'attached' });
  await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: 'AI陪伴' }).click();
  await h.page.getByTestId('persona-cards').waitFor();
  return h;
}

const startChat = async (h: Harness, id: string) => {
  await h.page.locator(`[data-id="${id}"]`).getByRole('button', { name: '开始对话' }).click();
  await h.page.getByTestId('chat-stage').waitFor();
};
const input = (h: Harness) => h.page.getByRole('textbox', { name: '消息' });
const send = async (h: Harness, text: string) => {
  await input(h).fill(text);
  await input(h).press('Enter');
};
const bubbles = (h: Harness) => h.page.getByTestId('messages').locator('.companion-bubble');
const synthTexts = async (h: Harness) =>
  (await h.apiRequests('/api/v1/tts/synthesize')).map((r) => (r['body'] as { text: string }).text);
const chatBodies = async (h: Harness) =>
  (await h.apiRequests('/api/v1/llm/chat')).map((r) => r['body'] as Record<string, unknown>);

describe('cards and chat', () => {
  it('shows own personas before the 11 built-ins and a create card', async () => {
    const h = await open({
      agents: [agent('agent_1', '阿一', { nickname: '小一' }), agent('agent_2', '阿二', { personality: '' })],
    });
    await expect.poll(() => h.page.getByTestId('builtin-card').count()).toBe(11);
    const own = h.page.getByTestId('own-card');
    expect(await own.count()).toBe(2);
    expect(await own.nth(0).locator('h3').textContent()).toBe('小一');
    expect(await own.nth(1).textContent()).toContain('（暂无人设）');
    expect(await h.page.locator('[data-id="gu-nanzhu"]').textContent()).toContain('#御姐');
    await h.page.getByRole('button', { name: '创建角色卡' }).last().waitFor();
    await h.shot('companion-cards');
    await h.close();
  });

  it("speaks a built-in's line once in the page's life, not on reopening", async () => {
    const h = await open();
    await startChat(h, 'lin-shuang');
    await bubbles(h).filter({ hasText: LIN_LINE }).waitFor();
    await expect.poll(() => synthTexts(h)).toEqual([LIN_LINE]);
    await h.page.getByRole('button', { name: '返回' }).click();
    await startChat(h, 'lin-shuang');
    await bubbles(h).filter({ hasText: LIN_LINE }).waitFor();
    await new Promise((r) => setTimeout(r, 300));
    expect(await synthTexts(h)).toEqual([LIN_LINE]);
    await h.close();
  });

  it('sends the exact system prompt with the play-time line; a tagged reply shows no tag, moves the pet and stores two messages', async () => {
    const playtime = `localStorage.setItem('velq_game_playtime_v1', JSON.stringify({ date: (() => { const d = new Date(); const p = (n) => String(n).padStart(2, '0'); return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()); })(), totalSeconds: 5400, byGame: { lol: 5400 }, activeGames: [], lastSampleAt: Date.now() }));`;
    const h = await open({ before: playtime });
    await startChat(h, 'lin-shuang');
    await send(h, '你好');
    await bubbles(h).filter({ hasText: '收到：你好' }).waitFor();
    const [body] = await chatBodies(h);
    expect(body!['system_prompt']).toBe(
      `你是一个AI桌宠，名字叫凌霜。清冷通透、疏离感，偶尔流露温柔。你的回复必须简短，控制在1-3句话以内，像真人聊天一样自然。仅在确实需要表达情绪时，在回复最后追加一行机器标记 <!--emotionId:XX-->，XX 必须从以下 32 个 ID 中选择，并且不要解释或展示该标记：${EMOTIONS}。` +
        '\n【玩家游戏时长】今天累计游戏约 1 小时 30 分钟。可以自然地关心玩家是否需要休息，但不要每次都主动提及，也不要编造更精确的时间。',
    );
    expect(await h.page.getByTestId('messages').textContent()).not.toContain('emotionId');
    const emits = (await h.bridgeCalls('plugin:event|emit')).map((c) => c.args as { event: string; payload: unknown });
    expect(emits.filter((e) => e.event === 'pet-emotion')).toEqual([
      { event: 'pet-emotion', payload: { emotionId: '02', source: 'single-chat' } },
    ]);
    expect((await h.bridgeCalls('save_message')).map((c) => c.args as { role: string; content: string })).toMatchObject(
      [
        { role: 'user', content: '你好' },
        { role: 'assistant', content: '收到：你好' },
      ],
    );
    await h.page.getByText(/本次回复 \d+ 字/).waitFor();
    await h.shot('companion-chat');
    // The store keeps messages only of personas it holds: the character got its row first, and
    // that row is no card of the user's own.
    const calls = (await h.bridgeCalls()).map((c) => c.cmd).filter((c) => c === 'create_agent' || c === 'save_message');
    expect(calls).toEqual(['create_agent', 'save_message', 'save_message']);
    expect((await h.bridgeCalls('create_agent'))[0]!.args).toMatchObject({
      id: 'lin-shuang',
      name: '凌霜',
      voiceId: 'loongeva_v3.6',
    });
    await h.page.getByRole('button', { name: '返回' }).click();
    await h.page.getByTestId('persona-cards').waitFor();
    expect(await h.page.getByTestId('own-card').count()).toBe(0);
    await h.close();
  });

  it('with no words left, typing opens "灵石不足" and sends nothing; blanks send nothing either', async () => {
    const zero = {
      date: '2026-01-01',
      stone_balance: 0,
      available_words: 0,
      can_chat: false,
      daily_free: { date: '2026-01-01', quota: 300, used: 300, remain: 0 },
      gift_words: { remain: 0 },
      price: { stones_per_1000_words: 10, words_per_stone: 100 },
    };
    await fixture('/__fixture/fail', { method: 'GET', path: '/api/v1/ai/chat/quota', status: 200, body: zero });
    const h = await open();
    await startChat(h, 'tao-tao');
    await h.page.getByTestId('quota-bar').getByText('灵石不足 · 点击充值').waitFor();
    await send(h, '   ');
    await send(h, '在吗');
    const dialog = h.page.getByRole('dialog', { name: '灵石不足' });
    await dialog.getByText('今日已用 300 字 / 今日免费额度 300 字 / 当前余额 0 灵石').waitFor();
    await bubbles(h).filter({ hasText: '⚠️ 灵石不足，无法继续对话' }).waitFor();
    await h.page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await chatBodies(h)).toEqual([]);
    await h.close();
  });

  it('a quota refusal from the server shows the insufficient state, not "错误: …"', async () => {
    const h = await open();
    await startChat(h, 'tao-tao');
    await fixture('/__fixture/fail', {
      method: 'POST',
      path: '/api/v1/llm/chat',
      status: 402,
      body: { detail: '额度不足', code: 'CHAT_QUOTA_INSUFFICIENT' },
      times: 1,
    });
    await send(h, '在吗');
    await h.page.getByRole('dialog', { name: '灵石不足' }).waitFor();
    await bubbles(h).filter({ hasText: '⚠️ 灵石不足，无法继续对话' }).waitFor();
    expect(await bubbles(h).filter({ hasText: '错误:' }).count()).toBe(0);
    await h.close();
  });

  it('an own chat source talks to the provider and the bar says no stones are used', async () => {
    const h = await open();
    await h.page.evaluate((base) => {
      const ai = (window as unknown as { __velqAi: typeof import('../../src/areas/ai') }).__velqAi;
      ai.addSource('llm', {
        id: 's1',
        providerId: 'deepseek',
        key: 'sk-test-1',
        base,
        model: 'deepseek-chat',
        name: '',
      });
    }, fp.url);
    await startChat(h, 'mo-ting');
    await h.page.getByTestId('quota-bar').getByText('对话 · 走你自己的 Key，不消耗灵石').waitFor();
    await send(h, '嗨');
    await bubbles(h).filter({ hasText: FAKE_REPLY }).waitFor();
    expect(fp.requests.filter((r) => r.path === '/v1/chat/completions')).toHaveLength(1);
    expect(await chatBodies(h)).toEqual([]);
    expect(await h.apiRequests('/api/v1/ai/chat/quota')).toEqual([]);
    await h.close();
  });

  it('a server error shows "错误: …" and is not stored', async () => {
    await fixture('/__fixture/fail', {
      method: 'POST',
      path: '/api/v1/llm/chat',
      status: 500,
      body: { detail: '模型服务异常' },
      times: 1,
    });
    const h = await open();
    await startChat(h, 'xia-yang');
    await send(h, '冲');
    await bubbles(h).filter({ hasText: '错误: 模型服务异常' }).waitFor();
    expect((await h.bridgeCalls('save_message')).map((c) => (c.args as { role: string }).role)).toEqual(['user']);
    await h.close();
  });

  it('a screenshot refused with VISION_SESSION_REQUIRED is answered without it', async () => {
    await fixture('/fake-clone', { vision: true });
    await fixture('/__fixture/fail', {
      method: 'POST',
      path: '/api/v1/llm/chat',
      status: 403,
      body: { detail: '视界会话已结束', code: 'VISION_SESSION_REQUIRED' },
      times: 1,
    });
    const h = await open();
    await startChat(h, 'qi-yao');
    await send(h, '看看这局');
    await bubbles(h).filter({ hasText: '收到：看看这局' }).waitFor();
    const bodies = await chatBodies(h);
    const images = bodies.map((b) => JSON.stringify(b['messages']).includes('image_url'));
    expect(images).toEqual([true, false]);
    expect(await h.bridgeCalls('capture_screen_for_vision')).toHaveLength(1);
    expect(await h.page.getByTestId('vision-hint').count()).toBe(0);
    await h.close();
  });

  it('the bubble being spoken stops the speech on a click, on Enter and on Space', async () => {
    const ring = readFileSync(join(import.meta.dirname, '../../public/sounds/ring.mp3')).toString('base64');
    await fixture('/__fixture/fail', {
      method: 'POST',
      path: '/api/v1/tts/synthesize',
      status: 200,
      body: { success: true, audio_base64: ring, duration: 2.6, error: null },
    });
    const h = await open();
    await startChat(h, 'cheng-ran');
    const speaking = h.page.getByTitle('正在播放，点击停止');
    for (const stop of ['click', 'Enter', ' '] as const) {
      await send(h, `第${stop}句`);
      await speaking.filter({ hasText: `收到：第${stop}句` }).waitFor();
      await h.page.getByRole('button', { name: '停止播放' }).waitFor();
      if (stop === 'click') await speaking.click();
      else await speaking.press(stop);
      await speaking.waitFor({ state: 'detached' });
      await h.page.getByRole('button', { name: '停止播放' }).waitFor({ state: 'detached' });
    }
    await h.close();
  });

  it('"×" hides a message until the persona is opened again; "清空记忆" speaks the welcome again', async () => {
    const h = await open();
    await startChat(h, 'su-ruanruan');
    await send(h, '我输了');
    await bubbles(h).filter({ hasText: '收到：我输了' }).waitFor();
    const userMsg = h.page.getByTestId('messages').locator('.companion-msg', { hasText: '我输了' }).first();
    await userMsg.getByRole('button', { name: '隐藏这条消息' }).click();
    await expect
      .poll(() =>
        bubbles(h)
          .filter({ hasText: /^我输了$/ })
          .count(),
      )
      .toBe(0);
    await h.page.getByRole('button', { name: '返回' }).click();
    await startChat(h, 'su-ruanruan');
    await bubbles(h)
      .filter({ hasText: /^我输了$/ })
      .waitFor();

    await h.page.getByRole('tab', { name: '统计' }).click();
    const stats = h.page.getByTestId('stats');
    await stats.getByText('2 条消息').waitFor();
    await stats.getByRole('button', { name: '清空记忆' }).click();
    await stats.getByText('0 条消息').waitFor();
    const line = '别难过嘛，一把游戏而已～我陪你慢慢打。';
    await expect.poll(async () => (await synthTexts(h)).filter((t) => t === line).length).toBe(2);
    await h.page.getByRole('tab', { name: '对话' }).click();
    await bubbles(h).filter({ hasText: line }).waitFor();
    await h.shot('companion-cleared');
    await h.close();
  });
});

describe('persona editor and voice clone', () => {
  const editor = (h: Harness) => h.page.getByTestId('persona-editor');
  const clone = (h: Harness) => h.page.getByTestId('clone-dialog');

  async function openClone(h: Harness) {
    await h.page.getByRole('button', { name: '创建角色卡' }).first().click();
    await editor(h).getByRole('button', { name: '克隆我的音色' }).click();
    await editor(h).getByRole('button', { name: '开始克隆' }).click();
    await clone(h).waitFor();
    await expect.poll(() => clone(h).getAttribute('data-step')).not.toBe('loading');
  }

  it('creates a tsundere persona with the preset prompt and makes it active', async () => {
    const h = await open();
    await h.page.getByRole('button', { name: '创建角色卡' }).first().click();
    await editor(h).getByText('zh_female_tianmeixiaoyuan_uranus_bigtts（不受支持，将用默认音色）').waitFor();
    await editor(h).getByPlaceholder('例如：梁承聿').fill('  小傲  ');
    await editor(h).getByRole('button', { name: '😤 傲娇' }).click();
    await editor(h).getByRole('button', { name: '😤 傲娇', pressed: true }).waitFor();
    expect(await editor(h).getByPlaceholder('例如：梁承聿').inputValue()).toBe('  小傲  ');
    await h.shot('companion-editor');
    await editor(h).getByRole('button', { name: '创建角色' }).click();
    await editor(h).waitFor({ state: 'detached' });
    const [call] = await h.bridgeCalls('create_agent');
    const args = call!.args as { id: string; name: string; personality: string; presetId: string };
    expect(args).toMatchObject({
      name: '小傲',
      personality: TSUNDERE,
      presetId: 'tsundere',
      voiceId: 'zh_female_tianmeixiaoyuan_uranus_bigtts',
    });
    expect(await h.page.evaluate(() => localStorage.getItem('velq_active_agent'))).toBe(args.id);
    await h.page.getByTestId('own-card').filter({ hasText: '小傲' }).waitFor();
    await h.close();
  });

  it('an edited persona whose cloned voice is gone shows "（已下架）"; with speech off the preview shows the hint', async () => {
    const h = await open({
      agents: [agent('agent_7', '七七', { voice_id: 'qwen-audio-3.0-tts-flash-velq-gone1' })],
      before: "localStorage.setItem('velq_ai_speech_enabled', 'off');",
    });
    await h.page.locator('[data-id="agent_7"]').getByRole('button', { name: '编辑' }).click();
    await editor(h).getByRole('heading', { name: '编辑角色卡' }).waitFor();
    await editor(h).getByText('qwen-audio-3.0-tts-flash-velq-gone1（已下架）').waitFor();
    await editor(h).getByRole('button', { name: '我的声音' }).waitFor();
    await editor(h).getByRole('button', { name: '清亮少年' }).waitFor();
    expect(await editor(h).getByRole('button', { name: '我的声音' }).count()).toBe(1);
    await editor(h).getByRole('button', { name: '试听' }).click();
    await editor(h).getByText('已在设置里关闭「AI 语音播报」，打开后即可试听。').waitFor();
    expect(await h.apiRequests('/api/v1/tts/synthesize')).toEqual([]);
    await h.page.keyboard.press('Escape');
    await editor(h).waitFor({ state: 'detached' });
    await h.close();
  });

  it('a failed save shows its toast and keeps the editor open', async () => {
    const h = await open({
      agents: [agent('agent_8', '八八')],
      commands: { update_agent: { reject: 'agent agent_8 不存在' } },
    });
    await h.page.locator('[data-id="agent_8"]').getByRole('button', { name: '编辑' }).click();
    await editor(h).getByPlaceholder('例如：梁承聿').fill('八八改');
    await editor(h).getByRole('button', { name: '保存' }).click();
    await h.page.getByRole('status').filter({ hasText: '保存角色失败，请重试' }).waitFor();
    expect(await editor(h).isVisible()).toBe(true);
    expect(await h.bridgeCalls('update_agent')).toHaveLength(1);
    await h.close();
  });

  it('at 3 of 3 voices offers no upload; short of stones "去充值" asks for the recharge', async () => {
    await fixture('/fake-clone', { extraVoices: 2 });
    let h = await open();
    await openClone(h);
    await clone(h).getByText('已达到 3 个音色上限').first().waitFor();
    expect(
      await clone(h)
        .getByRole('button', { name: /确认克隆/ })
        .count(),
    ).toBe(0);
    // Escape closes the clone dialog only; the editor under it stays open.
    await h.page.keyboard.press('Escape');
    await clone(h).waitFor({ state: 'detached' });
    expect(await editor(h).isVisible()).toBe(true);
    await h.close();

    await fixture('/fake-clone', { extraVoices: 0, stones: 5 });
    h = await open({
      before:
        "window.__recharge = 0; window.addEventListener('deposit-recharge-requested', () => window.__recharge++);",
    });
    await openClone(h);
    await clone(h).getByText('克隆音色需要 20 灵石，当前余额 5 灵石。').waitFor();
    await clone(h).getByRole('button', { name: '去充值' }).click();
    expect(await h.page.evaluate(() => (window as unknown as { __recharge: number }).__recharge)).toBe(1);
    await h.close();
  });

  it('a failed enrolment retried with the same file keeps the request id; the sample is removed both times; success selects the voice', async () => {
    await fixture('/fake-clone', { enrollFailures: 1 });
    const dir = mkdtempSync(join(tmpdir(), 'clone-'));
    const file = join(dir, 'voice.mp3');
    writeFileSync(file, Buffer.from('ID3fake-audio-sample'));
    const h = await open();
    await openClone(h);
    await clone(h).getByText('· 每个账号最多保存 3 个音色（当前 1/3）').waitFor();
    await clone(h).getByRole('textbox').fill('新声音');
    await h.shot('companion-clone');
    await clone(h).getByTestId('clone-file').setInputFiles(file);
    await clone(h).getByText('❌ 克隆失败').waitFor();
    await clone(h).getByText('音频质量不足，请重新录制').waitFor();
    await clone(h).getByTestId('clone-file').setInputFiles(file);
    await clone(h).getByText('✅ 克隆成功').waitFor();
    await clone(h).getByText('音色「新声音」已加入音色列表（2/3）').waitFor();
    await clone(h).getByText('本次消耗 20 灵石 · 余额 1260').waitFor();

    const enrols = (await h.apiRequests('/api/v1/tts/voices/enroll')).map(
      (r) => r['body'] as { request_id: string; name: string; url: string },
    );
    expect(enrols).toHaveLength(2);
    expect(enrols[0]!.request_id).toBe(enrols[1]!.request_id);
    expect(enrols[0]!.name).toBe('新声音');
    const samples = (await h.apiRequests('/api/v1/voice-clone/samples')).length;
    const deletes = (await h.apiRequests('/api/v1/voice-clone/samples/:token')).filter((r) => r['method'] === 'DELETE');
    expect([samples, deletes.length]).toEqual([2, 2]);

    await clone(h).getByRole('button', { name: '完成' }).click();
    await clone(h).waitFor({ state: 'detached' });
    await editor(h).getByRole('button', { name: '新声音', pressed: true }).waitFor();
    await h.close();
  });
});
