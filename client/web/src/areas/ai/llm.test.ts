import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeApi } from '../../../test/fake-api/server.mjs';
import { callsOf, installFakeBridge } from '../../test-util/fakeBridge';
import { lexiconSeed, quotaSeed } from './fixtures/seed.mjs';
import { type FakeProvider, startFakeProvider } from './fixtures/provider.mjs';
import { addSource, resetConfig } from './config';
import { resetKeyStore } from './keyStore';
import {
  LEXICON_KEY,
  buildBattlePrompt,
  loadLexicon,
  pickLengthStyle,
  resetLexicon,
  validateLexicon,
  type Lexicon,
} from './lexicon';
import {
  callLlm,
  chatWithAi,
  fetchChatQuota,
  isChatQuota,
  isQuotaError,
  quotaState,
  trimHistory,
  type ChatQuota,
  type Turn,
} from './llm';
import { parseReply } from './reply';
import { playtimePromptLine, samplePlaytime, PLAYTIME_KEY } from './playtime';
import {
  clearMessages,
  createAgent,
  deleteAgent,
  getActiveAgent,
  getActiveAgentId,
  listAgents,
  loadHistory,
  loadMessages,
  petEmotion,
  petGameEvent,
  petVoiceState,
  saveMessage,
  setActiveAgentId,
  updateAgent,
} from './agents';

const env = vi.hoisted(() => ({ api: '', token: null as string | null }));
vi.mock('../../shared/session/origin', async (orig) => ({
  ...(await orig<typeof import('../../shared/session/origin')>()),
  apiOrigin: () => env.api,
  apiUrl: (p: string) => env.api + p,
}));
vi.mock('../../shared/session/storage', async (orig) => ({
  ...(await orig<typeof import('../../shared/session/storage')>()),
  getToken: () => env.token,
}));

const fake = installFakeBridge('main');
let api: { url: string; close(): Promise<void> };
let fp: FakeProvider;

const fixture = (path: string, body?: unknown) =>
  fetch(api.url + path, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) }).then((r) => r.json());
const requestsTo = (path: string) =>
  fixture(`/__fixture/requests?path=${encodeURIComponent(path)}`) as Promise<
    Array<{ body: Record<string, unknown>; authorized: boolean }>
  >;

beforeAll(async () => {
  api = await createFakeApi({ port: 0 });
  env.api = api.url;
  fp = await startFakeProvider();
});
afterAll(async () => {
  await api.close();
  await fp.close();
});
beforeEach(async () => {
  localStorage.clear();
  resetConfig();
  resetKeyStore();
  resetLexicon();
  fp.mode();
  await fixture('/__fixture/reset', {});
  env.token = ((await fixture('/__fixture/token', { phone: '13800000001' })) as { token: string }).token;
  fake.calls.length = 0;
});

describe('parseReply', () => {
  it.each([
    ['tag with blanks', '好耶 <!-- emotion_id : 10 -->', undefined, { text: '好耶', emotionId: '10' }],
    ['tag, any case', '嗯<!--EmotionId:21-->  ', undefined, { text: '嗯', emotionId: '21' }],
    ['tag outside the ids', '嗯 <!--emotionId:99-->', undefined, { text: '嗯' }],
    ['server id first', '嗯<!--emotionId:21-->', '03', { text: '嗯', emotionId: '03' }],
    ['invalid server id', '嗯<!--emotionId:21-->', '88', { text: '嗯', emotionId: '21' }],
    ['tag not at the end', '<!--emotionId:21--> 然后', undefined, { text: '<!--emotionId:21--> 然后' }],
    ['json reply', '{"reply":"来了","emotion_id":"21"}', undefined, { text: '来了', emotionId: '21' }],
    ['json reply, server id', '{"reply":"来了","emotion_id":"21"}', '05', { text: '来了', emotionId: '05' }],
    ['json content with tag', '{"content":"行 <!--emotionId:31-->"}', undefined, { text: '行', emotionId: '31' }],
    ['json without text', '{"x":1}', undefined, { text: '{"x":1}' }],
    ['plain', '  就这样  ', undefined, { text: '就这样' }],
  ])('%s', (_w, content, server, want) => expect(parseReply(content, server)).toEqual(want));
});

describe('history', () => {
  it('keeps 20 turns at most, from the first user turn among them', () => {
    const turns: Turn[] = Array.from({ length: 25 }, (_, i) => ({
      role: i === 5 || i === 6 || i % 2 === 0 ? 'assistant' : 'user',
      content: `t${i}`,
    }));
    // turns 5 and 6 (the first two of the last 20) are assistant turns
    const kept = trimHistory(turns);
    expect(kept).toHaveLength(18);
    expect(kept[0]).toEqual({ role: 'user', content: 't7' });
    expect(trimHistory(turns.slice(0, 20))).toHaveLength(20);
  });

  it('chatWithAi sends the trimmed history, then the text and images as one user turn', async () => {
    const history: Turn[] = Array.from({ length: 22 }, (_, i) => ({
      role: i % 2 ? 'assistant' : 'user',
      content: `h${i}`,
    }));
    const r = await chatWithAi('看这个', '你是搭子', { history, images: ['QUJD'] });
    expect(r.content).toBe('收到：看这个<!--emotionId:02-->');
    const [req] = await requestsTo('/api/v1/llm/chat');
    const messages = req!.body['messages'] as Array<{ role: string; content: unknown }>;
    expect(req!.body['model']).toBe('qwen-flash');
    expect(messages[0]).toEqual({ role: 'system', content: '你是搭子' });
    expect(messages[1]).toEqual({ role: 'user', content: 'h2' });
    expect(messages).toHaveLength(1 + 20 + 1);
    expect(messages.at(-1)).toEqual({
      role: 'user',
      content: [
        { type: 'text', text: '看这个' },
        { type: 'image_url', image_url: { url: 'data:image/png;base64,QUJD' } },
      ],
    });
  });
});

describe('lexicon', () => {
  const good = () => lexiconSeed() as unknown as Lexicon;
  it.each<[string, (l: Lexicon) => void, boolean]>([
    ['the seed', () => {}, true],
    ['three length styles', (l) => l.lengthStyles.pop(), false],
    ['max not increasing', (l) => (l.lengthStyles[2]!.max = 12), false],
    ['one invalid game', (l) => (l.games['lol']!.ban = []), false],
    ['a blank ban group word', (l) => (l.games['valorant']!.banGroups[0]!.words = ['']), false],
    ['version 0', (l) => (l.version = 0), false],
    ['fractional version', (l) => (l.version = 1.5), false],
    ['no games', (l) => (l.games = {}), false],
    ['blank prompt text', (l) => (l.prompt.chatRule = ' '), false],
    ['zero char limit', (l) => (l.prompt.battleMaxChars = 0), false],
  ])('validation: %s', (_w, edit, ok) => {
    const l = good();
    edit(l);
    expect(validateLexicon(l) !== null).toBe(ok);
  });

  it('shares one fetch, stores the copy, and keeps a higher stored version', async () => {
    const [a, b] = await Promise.all([loadLexicon(), loadLexicon()]);
    expect(a?.version).toBe(3);
    expect(b).toBe(a);
    expect(await requestsTo('/api/v1/llm/lexicon')).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem(LEXICON_KEY)!).version).toBe(3);

    resetLexicon();
    localStorage.setItem(LEXICON_KEY, JSON.stringify({ ...good(), version: 9 }));
    expect((await loadLexicon())?.version).toBe(9); // at once, with a refresh behind it
    await vi.waitFor(async () => expect(await requestsTo('/api/v1/llm/lexicon')).toHaveLength(2), { timeout: 10_000 });
    await new Promise((r) => setTimeout(r, 20));
    expect((await loadLexicon())?.version).toBe(9);
    expect(JSON.parse(localStorage.getItem(LEXICON_KEY)!).version).toBe(9);
  });

  it('drops a stored copy that does not validate', async () => {
    localStorage.setItem(LEXICON_KEY, JSON.stringify({ version: 4 }));
    await fixture('/__fixture/fail', { path: '/api/v1/llm/lexicon', status: 500 });
    expect(await loadLexicon()).toBeNull();
    expect(localStorage.getItem(LEXICON_KEY)).toBeNull();
  });

  it('draws the length style by weight and builds the battle prompt', () => {
    const l = good(); // weights 1, 2, 1, 1
    const keyAt = (r: number) => pickLengthStyle(l.lengthStyles, r).key;
    expect([0, 0.19, 0.2, 0.59, 0.61, 0.79, 0.81, 0.99, 1.5, NaN, -1].map(keyAt)).toEqual([
      'xs',
      'xs',
      's',
      's',
      'm',
      'm',
      'l',
      'l',
      'l',
      'xs',
      'xs',
    ]);
    const scene = { gameKey: 'valorant', event: '击杀' };
    expect(buildBattlePrompt(' 我是小七 ', scene, true, () => 0.5, l)).toBe(
      '我是小七\n只夸结果，不要猜细节。\n你能看到画面。\n无畏契约：战术射击游戏\n一句短话',
    );
    expect(buildBattlePrompt('', scene, false, () => 0.9, l)).toBe(
      '你是玩家的游戏搭子。\n只夸结果，不要猜细节。\n你看不到画面。\n无畏契约：战术射击游戏\n可以稍微多说点',
    );
    expect(buildBattlePrompt('我', { gameKey: 'valorant' }, false, () => 0, l)).toBe('我\n自然地聊天。');
  });
});

describe('callLlm', () => {
  const byok = () =>
    addSource('llm', { id: 's1', providerId: 'deepseek', key: 'sk-x', base: fp.url, model: 'm', name: '' });
  const battle = {
    model: 'qwen-flash',
    systemPrompt: '我是小七',
    messages: [{ role: 'user' as const, content: '我击杀了' }],
    scene: { gameKey: 'lol', game: '英雄联盟', event: '击杀', killCount: 1 },
    purpose: 'game-event',
    random: () => 0,
  };

  it('own key: a reply banned twice is repaired by removal with voiceFixed', async () => {
    byok();
    fp.mode({ replies: ['开枪  真准  子弹', '还是开枪'] });
    expect(await callLlm(battle)).toEqual({ content: '真准', voiceFixed: true });
    expect(fp.requests).toHaveLength(2);
    const second = JSON.parse(fp.requests[1]!.body as string).messages;
    expect(second[0].content).toContain('只夸结果，不要猜细节。');
    expect(second.at(-2)).toEqual({ role: 'assistant', content: '开枪  真准  子弹' });
    expect(second.at(-1).content).toBe(
      '（刚才那句里出现了「开枪、子弹」，但《英雄联盟》是MOBA 游戏，**没有枪**，而且你也看不到他的屏幕。**重新说一句，比刚才更短（两三个字就行，也不用喊称呼），只夸结果**，绝对不能出现这些词：开枪、子弹。）',
    );
  });

  it.each<[string, object, string[], unknown]>([
    ['a clean correction is used', {}, ['开枪了', '漂亮'], { content: '漂亮' }],
    ['no correction without enforceVoice', { enforceVoice: false }, ['开枪了'], { content: '开枪了' }],
    ['no battle prompt without an event', { scene: { gameKey: 'lol' } }, ['开枪了'], { content: '开枪了' }],
  ])('own key: %s', async (_w, over, replies, want) => {
    byok();
    fp.mode({ replies });
    expect(await callLlm({ ...battle, ...over })).toEqual(want);
  });

  it('platform: posts the request to game-event and reads the reply fields', async () => {
    const r = await callLlm({ ...battle, maxTokens: 60, temperature: 0.9 });
    expect(r).toMatchObject({
      content: '收到：我击杀了<!--emotionId:02-->',
      emotionId: '02',
      voiceFixed: false,
      usage: { promptTokens: 10 },
    });
    expect(quotaState(r.quota as ChatQuota)).toBe('free');
    const [req] = await requestsTo('/api/v1/llm/game-event');
    expect(req!.authorized).toBe(true);
    expect(req!.body).toEqual({
      model: 'qwen-flash',
      messages: [
        { role: 'system', content: '我是小七' },
        { role: 'user', content: '我击杀了' },
      ],
      system_prompt: '我是小七',
      max_tokens: 60,
      temperature: 0.9,
      scene: { gameKey: 'lol', game: '英雄联盟', event: '击杀', killCount: 1 },
    });
  });

  it('platform: an exhausted quota is a quota error', async () => {
    await fixture('/__fixture/fail', {
      path: '/api/v1/llm/chat',
      status: 402,
      body: { detail: '对话额度不足', code: 'CHAT_QUOTA_INSUFFICIENT' },
    });
    const e = await callLlm({
      model: 'qwen-flash',
      systemPrompt: '',
      messages: [{ role: 'user', content: 'x' }],
    }).catch((x) => x);
    expect(isQuotaError(e)).toBe(true);
    expect(isQuotaError(new Error('x'))).toBe(false);
  });
});

describe('chat quota', () => {
  it('is fetched with the bearer token and accepted only with every field typed', async () => {
    const q = await fetchChatQuota();
    expect(q).toEqual(quotaSeed());
    const [req] = await requestsTo('/api/v1/ai/chat/quota');
    expect(req!.authorized).toBe(true);
    const broken = { ...quotaSeed(), price: { stones_per_1000_words: '1', words_per_stone: 1000 } };
    expect(isChatQuota(broken)).toBe(false);
    await fixture('/__fixture/fail', { path: '/api/v1/ai/chat/quota', status: 500, body: {} });
    await expect(fetchChatQuota()).rejects.toThrow('获取对话额度失败 (500)');
  });

  it.each<[string, Partial<ChatQuota>, string]>([
    ['gift first', { gift_words: { remain: 5 } }, 'gift'],
    ['daily free', {}, 'free'],
    ['paid', { daily_free: { date: 'd', quota: 1, used: 1, remain: 0 } }, 'paid'],
    ['exhausted', { daily_free: { date: 'd', quota: 1, used: 1, remain: 0 }, stone_balance: 0 }, 'exhausted'],
  ])('quota state: %s', (_w, over, want) => {
    expect(quotaState({ ...(quotaSeed() as unknown as ChatQuota), ...over })).toBe(want);
  });
});

describe('play time', () => {
  const t0 = new Date(2026, 4, 1, 23, 59, 40).getTime();
  it('adds gaps of at most 15 s to the games active before, and rolls over at midnight', () => {
    samplePlaytime(['lol', 'lol'], t0);
    let r = samplePlaytime(['lol', 'valorant'], t0 + 5000);
    expect([r.totalSeconds, r.byGame]).toEqual([5, { lol: 5 }]);
    expect(r.activeGames).toEqual(['lol', 'valorant']);
    r = samplePlaytime(['lol'], t0 + 25_000); // 20 s later: not counted, and past midnight
    expect(r).toMatchObject({ date: '2026-05-02', totalSeconds: 0, byGame: {} });
    r = samplePlaytime([], t0 + 30_000);
    expect(r.totalSeconds).toBe(5);
    localStorage.setItem(PLAYTIME_KEY, '{"date":"2026-05-02","totalSeconds":-1}');
    expect(samplePlaytime([], t0 + 31_000).totalSeconds).toBe(0);
  });

  it('a gap of 15 s counts, one of 15.001 s adds nothing (same day)', () => {
    const noon = new Date(2026, 4, 1, 12).getTime();
    samplePlaytime(['lol'], noon);
    expect(samplePlaytime(['lol'], noon + 15_000).totalSeconds).toBe(15);
    const r = samplePlaytime(['lol'], noon + 30_001);
    expect([r.date, r.totalSeconds, r.byGame]).toEqual(['2026-05-01', 15, { lol: 15 }]);
  });

  it.each([
    [0, [], ''],
    [0, ['lol'], '0 分钟，当前正在玩：英雄联盟'],
    [59, [], '59 分钟'],
    [60, [], '1 小时'],
    [125, ['lol', 'valorant'], '2 小时 5 分钟，当前正在玩：英雄联盟、无畏契约'],
  ])('the prompt line at %i minutes', (m, games, part) => {
    const now = new Date(2026, 4, 1, 12).getTime();
    localStorage.setItem(
      PLAYTIME_KEY,
      JSON.stringify({
        date: '2026-05-01',
        totalSeconds: m * 60 + 30,
        byGame: {},
        activeGames: games,
        lastSampleAt: now,
      }),
    );
    const line = playtimePromptLine(now);
    if (!part) expect(line).toBe('');
    else
      expect(line).toBe(
        `\n【玩家游戏时长】今天累计游戏约 ${part}。可以自然地关心玩家是否需要休息，但不要每次都主动提及，也不要编造更精确的时间。`,
      );
  });
});

describe('accessors and pet events', () => {
  it('creates "agent_" ids, re-picks the active persona on delete and reads store times as UTC', async () => {
    const db = (globalThis as unknown as { __velqFakeAgents: { agents: unknown[]; messages: unknown[] } })
      .__velqFakeAgents;
    db.agents = [];
    db.messages = [];
    const fields = (name: string) => ({
      name,
      nickname: `${name}昵称`,
      avatar: '',
      personality: 'p',
      presetId: '',
      voiceId: '',
    });
    vi.useFakeTimers({ now: Date.UTC(2026, 4, 1, 8, 0, 5), toFake: ['Date'] });
    const a = await createAgent(fields('a'));
    vi.setSystemTime(Date.UTC(2026, 4, 1, 8, 0, 6));
    const b = await createAgent(fields('b'));
    vi.useRealTimers();
    expect([a.id, b.id]).toEqual([`agent_${Date.UTC(2026, 4, 1, 8, 0, 5)}`, `agent_${Date.UTC(2026, 4, 1, 8, 0, 6)}`]);
    expect(a).toMatchObject({
      ...fields('a'),
      createdAt: '2026-05-01T08:00:05.000Z',
      updatedAt: '2026-05-01T08:00:05.000Z',
    });
    expect((await listAgents()).map((x) => x.name).slice(0, 2)).toEqual(['a', 'b']);
    await expect(updateAgent('nobody', fields('x'))).rejects.toThrow('agent nobody 不存在');

    setActiveAgentId(a.id);
    expect((await getActiveAgent())?.id).toBe(a.id);
    await deleteAgent(a.id);
    expect(getActiveAgentId()).toBe(b.id);
    for (const x of await listAgents()) await deleteAgent(x.id);
    expect(localStorage.getItem('velq_active_agent')).toBeNull();
    expect(getActiveAgentId()).toBe('default');
    expect(await getActiveAgent()).toBeUndefined();

    await saveMessage('user', '早', 'p1');
    await saveMessage('assistant', '早呀', 'p1');
    await saveMessage('user', '房间里', 'p1', 'r1');
    const before = Date.now();
    const msgs = await loadMessages('p1');
    expect(msgs.map((m) => [m.role, m.content])).toEqual([
      ['user', '早'],
      ['assistant', '早呀'],
    ]);
    expect(Math.abs(msgs[0]!.timestamp - before)).toBeLessThan(5000); // the store's UTC text read as UTC
    expect(await loadHistory('p1', 'r1')).toEqual([{ role: 'user', content: '房间里' }]);
    await clearMessages('p1');
    expect(await loadMessages('p1')).toEqual([]);
    fake.set('load_messages', { reject: 'agent.db 未打开' });
    expect(await loadMessages()).toEqual([]);
    fake.unset('load_messages');
  });

  it('sends only valid pet notifications', async () => {
    petVoiceState('speaking');
    petVoiceState('dancing');
    petEmotion('21', 'chat');
    petEmotion('99', 'chat');
    petGameEvent('击杀');
    petGameEvent('阵亡');
    await new Promise((r) => setTimeout(r, 0));
    const sent = callsOf(fake, 'plugin:event|emit').map((c) => c.args);
    expect(sent).toEqual([
      { event: 'pet-voice-state', payload: { state: 'speaking' } },
      { event: 'pet-emotion', payload: { emotionId: '21', source: 'chat' } },
      { event: 'pet-game-event', payload: { event: '击杀', emotionId: '10' } },
      { event: 'pet-game-event', payload: { event: '阵亡', emotionId: '12' } },
    ]);
  });
});
