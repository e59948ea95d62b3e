import { describe, expect, it } from 'vitest';
import { EMOTION_IDS, type ChatQuota, type StoredMessage } from '../ai';
import { DEFAULT_VOICE_ID } from '../speech';
import { chatStats, historyText, quotaBarText, sizeText, stampText } from './chatText';
import { CloneRequestIds } from './clone';
import { unknownVoiceLabel } from './PersonaEditor';
import {
  CHARACTERS,
  characterPersona,
  displayName,
  NEW_PERSONA_VOICE,
  personaById,
  personaForm,
  personalityOf,
  personaText,
  personaVoice,
  PRESETS,
  systemPrompt,
  toneVoice,
  welcomeLine,
} from './personas';

describe('clone request ids', () => {
  const file = (name: string, size = 10, lastModified = 1) => ({ name, size, lastModified });
  let n = 0;
  const ids = () => new CloneRequestIds(() => `id${++n}`);

  it.each([
    ['the same file after a failure keeps the id', [file('a.mp3')], true, file('a.mp3'), 'same'],
    ['another name after a failure gets a new id', [file('a.mp3')], true, file('b.mp3'), 'new'],
    ['another size after a failure gets a new id', [file('a.mp3', 10)], true, file('a.mp3', 11), 'new'],
    [
      'another modification time after a failure gets a new id',
      [file('a.mp3', 10, 1)],
      true,
      file('a.mp3', 10, 2),
      'new',
    ],
    ['the same file after a success gets a new id', [file('a.mp3')], false, file('a.mp3'), 'new'],
  ] as const)('%s', (_label, earlier, failed, next, expected) => {
    const r = ids();
    const first = r.idFor(earlier[0]);
    if (failed) r.failedWith(earlier[0], first);
    else r.succeeded();
    const second = r.idFor(next);
    expect(second === first ? 'same' : 'new').toBe(expected);
  });

  it('a failure with a second file makes that file the one a retry reuses', () => {
    const r = ids();
    const a = r.idFor(file('a.mp3'));
    r.failedWith(file('a.mp3'), a);
    const b = r.idFor(file('b.mp3'));
    r.failedWith(file('b.mp3'), b);
    expect(r.idFor(file('b.mp3'))).toBe(b);
    expect(r.idFor(file('a.mp3'))).not.toBe(a);
  });

  it('falls back to "clone-{ms}-{base36}" from crypto random values without randomUUID', () => {
    const uuid = crypto.randomUUID;
    Object.defineProperty(crypto, 'randomUUID', { value: undefined, configurable: true });
    try {
      expect(new CloneRequestIds().idFor(file('a.mp3'))).toMatch(/^clone-\d+-[0-9a-z]{16}$/);
    } finally {
      Object.defineProperty(crypto, 'randomUUID', { value: uuid, configurable: true });
    }
  });
});

describe('personas', () => {
  it('a new form starts on preset lively with the unsupported voice; an edited one keeps custom text only for custom', () => {
    expect(personaForm(null)).toEqual({
      name: '',
      nickname: '',
      avatar: '',
      presetId: 'lively',
      customText: '',
      voiceId: NEW_PERSONA_VOICE,
    });
    const a = {
      ...characterPersona(CHARACTERS[0]!),
      id: 'agent_1',
      presetId: 'tsundere',
      personality: PRESETS[1]!.prompt,
    };
    expect(personaForm(a).customText).toBe('');
    expect(personaForm({ ...a, presetId: 'custom', personality: '我的性格' }).customText).toBe('我的性格');
    expect(unknownVoiceLabel(NEW_PERSONA_VOICE)).toBe(`${NEW_PERSONA_VOICE}（不受支持，将用默认音色）`);
    expect(unknownVoiceLabel('qwen-audio-3.0-tts-flash-velq-gone1')).toBe(
      'qwen-audio-3.0-tts-flash-velq-gone1（已下架）',
    );
  });

  it.each([
    ['custom with an empty text', 'custom', '', ''],
    ['custom with a text', 'custom', '爱笑', '爱笑'],
    ['a preset ignores the custom text', 'gentle', '爱笑', PRESETS.find((p) => p.id === 'gentle')!.prompt],
    ['an unknown preset uses the custom text', 'gone', '爱笑', '爱笑'],
  ])('personality of %s', (_l, preset, text, expected) => {
    expect(personalityOf(preset, text)).toBe(expected);
  });

  it('the tsundere prompt quotes its four phrases with ASCII double quotes', () => {
    expect(PRESETS.find((p) => p.id === 'tsundere')!.prompt).toContain(
      '经常说"哼""我才不是关心你呢""随便你""笨蛋"。偶尔会脸红',
    );
    expect(PRESETS.map((p) => p.id)).toEqual([
      'lively',
      'tsundere',
      'gentle',
      'sarcastic',
      'coquettish',
      'cool',
      'passionate',
      'healing',
      'custom',
    ]);
  });

  it.each([
    [
      'nickname first',
      { nickname: '小A', name: 'A', personality: '', voiceId: '' },
      '小A',
      '活泼开朗，喜欢鼓励玩家',
      DEFAULT_VOICE_ID,
    ],
    ['then the name', { nickname: '', name: 'A', personality: '冷静', voiceId: 'loongjohn' }, 'A', '冷静', 'loongjohn'],
    [
      'else "AI"',
      { nickname: '', name: '', personality: '', voiceId: '' },
      'AI',
      '活泼开朗，喜欢鼓励玩家',
      DEFAULT_VOICE_ID,
    ],
  ])('display defaults: %s', (_l, a, name, text, voice) => {
    expect([displayName(a), personaText(a), personaVoice(a)]).toEqual([name, text, voice]);
  });

  it('a built-in is a persona with its card, tone voice and the epoch stamps; its greeting is its line', () => {
    expect(CHARACTERS.map((c) => c.id)).toEqual([
      'lu-chenzhou',
      'gu-nanzhu',
      'qi-yao',
      'wen-zhiyan',
      'mo-ting',
      'lin-shuang',
      'xia-yang',
      'cheng-ran',
      'su-ruanruan',
      'tang-tang',
      'tao-tao',
    ]);
    const p = personaById('lin-shuang', []);
    expect(p).toEqual({
      id: 'lin-shuang',
      name: '凌霜',
      nickname: '凌霜',
      avatar: '/v2/ai/card-lin-shuang.png',
      personality: '清冷通透、疏离感，偶尔流露温柔',
      presetId: 'custom',
      voiceId: 'loongeva_v3.6',
      createdAt: '1970-01-01T00:00:00.000Z',
      updatedAt: '1970-01-01T00:00:00.000Z',
    });
    expect(welcomeLine(p!)).toBe('……你来了。坐吧，今天想聊什么？');
    expect(welcomeLine({ ...p!, id: 'agent_9', nickname: '阿九' })).toBe('你好呀！我是阿九，有什么想聊的吗？');
    expect([toneVoice('御姐音'), toneVoice('温柔女声'), toneVoice('少年音'), toneVoice('沙哑')]).toEqual([
      'longanyuanfei',
      'longanfengyue',
      'longhuohuo_v3.6',
      DEFAULT_VOICE_ID,
    ]);
  });

  it('the system prompt is the fixed text with the name, the persona and the 32 emotion ids', () => {
    const text = systemPrompt('糖糖', '元气撒娇');
    expect(text).toBe(
      '你是一个AI桌宠，名字叫糖糖。元气撒娇。你的回复必须简短，控制在1-3句话以内，像真人聊天一样自然。仅在确实需要表达情绪时，在回复最后追加一行机器标记 <!--emotionId:XX-->，XX 必须从以下 32 个 ID 中选择，并且不要解释或展示该标记：00睡眠、01唤醒、02待机、03好奇、04发呆、05加载、06休眠、07抖动唤醒、10开心、11疑惑、12失落、13惊讶、14害羞、15疲惫、16专注、17慌张、18无奈、19满意、20困惑、21生气、30思考、31接收任务、32处理中、33完成、34出错、35等待输入、36联网加载、37复述回忆、38拒绝、39输出回复、40检索资料、41停止终止。',
    );
    const listed = [...text.split('选择，并且不要解释或展示该标记：')[1]!.matchAll(/(\d{2})[^\d、。]+/g)].map(
      (m) => m[1],
    );
    expect(listed).toEqual([...EMOTION_IDS]);
  });
});

const quota = (o: { gift?: number; free?: number; stones?: number; used?: number }): ChatQuota => ({
  date: '2026-01-01',
  stone_balance: o.stones ?? 0,
  available_words: 0,
  can_chat: true,
  daily_free: { date: '2026-01-01', quota: 300, used: o.used ?? 0, remain: o.free ?? 0 },
  gift_words: { remain: o.gift ?? 0 },
  price: { stones_per_1000_words: 10, words_per_stone: 100 },
});

describe('quota bar', () => {
  it.each([
    ['gift words left', quota({ gift: 800, free: 120, stones: 5 }), '订单赠送剩余 800 字 · 今日免费剩余 120 / 300 字'],
    ['free words left', quota({ free: 120, stones: 5 }), '今日免费剩余 120 / 300 字'],
    ['paid with stones', quota({ stones: 5 }), '今日免费额度已用完 · 按 AI 回复字数计费（10 灵石/1000 字）'],
    ['nothing left', quota({}), '灵石不足 · 点击充值'],
  ])('%s', (_l, q, text) => {
    expect(quotaBarText(q)).toBe(text);
  });
});

const msg = (role: string, content: string, timestamp: number, id = String(timestamp)): StoredMessage => ({
  id,
  role,
  content,
  timestamp,
  agentId: 'a',
  agentNickname: null,
  agentAvatar: null,
});

describe('statistics', () => {
  it('counts, rounded averages and the earliest and latest times', () => {
    const t0 = new Date(2026, 0, 2, 3, 4).getTime();
    const s = chatStats([
      msg('user', 'ab', t0),
      msg('assistant', 'abcd', t0 + 60_000),
      msg('user', 'abc', t0 + 120_000),
      msg('system', 'x', t0 - 60_000),
    ]);
    expect(s).toMatchObject({
      total: 4,
      mine: 2,
      ai: 1,
      chars: 10,
      avgMine: 3,
      avgAi: 4,
      first: t0 - 60_000,
      last: t0 + 120_000,
    });
    expect(stampText(t0)).toBe('2026-01-02 03:04');
    expect(chatStats([])).toMatchObject({ total: 0, avgMine: 0, avgAi: 0, first: null, last: null, bytes: 2 });
  });

  it('the size is the UTF-8 length of the list as JSON', () => {
    const list = [msg('user', '你好', 1)];
    expect(chatStats(list).bytes).toBe(new TextEncoder().encode(JSON.stringify(list)).length);
    expect(chatStats(list).bytes).toBeGreaterThan(JSON.stringify(list).length);
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1_048_575, '1024.0 KB'],
    [1_048_576, '1.0 MB'],
  ])('%i bytes read %s', (n, text) => {
    expect(sizeText(n)).toBe(text);
  });

  it('history lines are cut to 80 characters plus "..."', () => {
    expect(historyText('a'.repeat(80))).toBe('a'.repeat(80));
    expect(historyText('a'.repeat(81))).toBe(`${'a'.repeat(80)}...`);
  });
});
