import { beforeEach, describe, expect, it } from 'vitest';
import { choosePhrase, classifyUtterance, isEcho, normalizeText, type VoiceState } from './grammar';
import {
  DEFAULT_SLEEP_WORDS,
  DIALOG_SETTINGS_KEY,
  getCallSettings,
  getVisionSettings,
  resetDialogSettingsCache,
  updateCallSettings,
  updateVisionSettings,
} from './settings';
import { VoiceActivityDetector } from './vad';
import { encodeWav } from './wav';

describe('classifyUtterance', () => {
  it.each<[string, string, VoiceState, string, string[], string, string, boolean]>([
    [
      'wake word and look command in idle → vision',
      '小白，看一眼我的屏幕',
      'idle',
      '小白',
      [],
      'vision',
      '看一眼我的屏幕',
      true,
    ],
    ['bare wake word → wake', '小白', 'idle', '小白', [], 'wake', '', true],
    ['bare wake word with punctuation → wake', '小白！', 'idle', '小白', [], 'wake', '', true],
    ['look command without wake word in idle is ignored', '看看屏幕', 'idle', '小白', [], 'ignore', '', false],
    ['look command while listening → vision', '看看屏幕', 'listening', '小白', [], 'vision', '看看屏幕', false],
    ['wake word then chat', '小白，今天怎么样', 'idle', '小白', [], 'chat', '今天怎么样', true],
    ['text on both sides of the wake word survives', '喂 小白 在吗', 'idle', '小白', [], 'chat', '喂 在吗', true],
    [
      'separators inside the wake word still match',
      '小，白。帮我看下电脑',
      'idle',
      '小白',
      [],
      'vision',
      '帮我看下电脑',
      true,
    ],
    ['chat while listening without wake word', '今天怎么样', 'listening', '小白', [], 'chat', '今天怎么样', false],
    ['"别说了" is a default sleep word in any state', '别说了', 'speaking', '小白', [], 'sleep', '别说了', false],
    [
      'sleep with the wake word keeps the rest and wakes',
      '小白退下吧',
      'listening',
      '小白',
      [],
      'sleep',
      '退下吧',
      true,
    ],
    ['own sleep list replaces the defaults', '别说了', 'listening', '小白', ['晚安'], 'chat', '别说了', false],
    ['own sleep word', '晚安啦', 'listening', '小白', ['晚安'], 'sleep', '晚安啦', false],
    ['only separators → ignore', '，。！ ', 'listening', '小白', [], 'ignore', '', false],
    ['blank wake word: idle text is chat', '你好呀', 'idle', '', [], 'chat', '你好呀', false],
    ['blank wake word: an empty text is still ignored', '  ', 'idle', '', [], 'ignore', '', false],
    [
      'look command over 30 characters is chat',
      '小白' + '看看屏幕'.padEnd(31, '啊'),
      'idle',
      '小白',
      [],
      'chat',
      '看看屏幕'.padEnd(31, '啊'),
      true,
    ],
    ['special characters in the wake word are literal', 'a.b 看看电脑', 'idle', 'a.b', [], 'vision', '看看电脑', true],
    ['a regex-like wake word does not match other text', 'axb 看看电脑', 'idle', 'a.b', [], 'ignore', '', false],
  ])('%s', (_label, text, state, wake, sleep, kind, out, woke) => {
    expect(classifyUtterance(text, state, wake, sleep)).toEqual({ kind, text: out, woke });
  });
});

describe('normalising, phrases and echoes', () => {
  it('removes every separator and lower-cases', () => {
    expect(normalizeText(' Hi，你好！“OK”（嗯）—~…·')).toBe('hi你好ok嗯');
  });

  it.each<[string, string, number, string | null]>([
    ['first of three', '我在|哎，我在呢|嗯？你说', 0, '我在'],
    ['last for r close to 1', '我在|哎，我在呢|嗯？你说', 0.9999, '嗯？你说'],
    ['r = 1 stays in range', 'a|b', 1, 'b'],
    ['non-finite r counts 0', 'a｜b', Number.NaN, 'a'],
    ['negative r clamps to the first', 'a\nb', -3, 'a'],
    ['empties are dropped', ' | |x| ', 0.7, 'x'],
    ['no alternatives', ' | ', 0.5, null],
  ])('phrase: %s', (_l, reply, r, want) => {
    expect(choosePhrase(reply, r)).toBe(want);
  });

  it.each<[string, string, string[], boolean]>([
    ['equal after normalising', '哎，我在呢！', ['哎我在呢'], true],
    ['heard inside a spoken phrase', '今天天气', ['今天天气真不错呀'], true],
    ['a common run of 3 is no echo', '我觉得天气真不错', ['今天天气真好呀'], false],
    ['longest common substring of 4', 'xx天气真不yy', ['aa天气真不bb'], true],
    ['short text never echoes', '我在', ['我在'], false],
    ['unrelated', '帮我看看屏幕', ['好，我先退下啦'], false],
  ])('echo: %s', (_l, text, spoken, want) => {
    expect(isEcho(text, spoken)).toBe(want);
  });
});

describe('VoiceActivityDetector', () => {
  const run = (d: VoiceActivityDetector, steps: Array<[number, number]>) =>
    steps
      .map(([t, l]) => d.push(t, l))
      .map((s, i) => (s.start ? `start@${steps[i]![0]}` : s.end ? `end@${steps[i]![0]}` : ''))
      .filter(Boolean);
  const series = (from: number, to: number, every: number, level: number): Array<[number, number]> => {
    const out: Array<[number, number]> = [];
    for (let t = from; t <= to; t += every) out.push([t, level]);
    return out;
  };

  it('starts after 200 ms above the threshold and ends after 500 ms below it', () => {
    const d = new VoiceActivityDetector({ windowMs: 32 });
    const events = run(d, [
      ...series(0, 320, 32, 0.001),
      ...series(352, 1600, 32, 0.3),
      ...series(1632, 2400, 32, 0.001),
    ]);
    // 7 steps of 32 ms reach 200 ms at 352 + 6 × 32; 16 steps reach 500 ms at 1632 + 15 × 32
    expect(events).toEqual(['start@544', 'end@2112']);
  });

  it('adapts the noise level while quiet so a steady hum never starts speech', () => {
    const d = new VoiceActivityDetector({ windowMs: 32 });
    const hum = series(0, 10_000, 32, 0.04);
    expect(run(d, hum)).toEqual([]);
    expect(d.noise).toBeCloseTo(0.04, 5);
    const fresh = new VoiceActivityDetector({ windowMs: 32, adaptRate: 0 });
    fresh.push(0, 0);
    expect(run(fresh, series(32, 1000, 32, 0.04)).length).toBe(1);
  });

  it('reads non-finite and negative levels as 0', () => {
    const d = new VoiceActivityDetector();
    d.push(0, 0.01);
    expect(d.push(128, Number.NaN).level).toBe(0);
    expect(d.push(256, -1).level).toBe(0);
    expect(d.push(384, Number.POSITIVE_INFINITY).level).toBe(0);
  });

  it.each<[string, number[]]>([
    ['repeated times', [0, 0, 0]],
    ['times going back', [1000, 900, 800]],
    ['non-finite times', [Number.NaN, Number.NaN, Number.NaN]],
  ])('steps a window for %s', (_l, times) => {
    const d = new VoiceActivityDetector({ windowMs: 100, minSpeechMs: 200 });
    const [t0, t1, t2] = times as [number, number, number];
    d.push(t0, 0);
    expect(d.push(t1, 1).start).toBe(false);
    expect(d.push(t2, 1).start).toBe(true);
  });

  it('caps a long gap at four windows', () => {
    const d = new VoiceActivityDetector({ windowMs: 32, minSpeechMs: 200 });
    d.push(0, 0);
    expect(d.push(10_000, 1).start).toBe(false); // 128 ms, not 10 s
    expect(d.push(10_128, 1).start).toBe(true);
  });

  it('falls back to defaults for bad options and allows zero where it may', () => {
    const d = new VoiceActivityDetector({
      factor: 0,
      floor: 0,
      windowMs: -5,
      minSpeechMs: 0,
      adaptRate: Number.NaN,
      minSilenceMs: 'x',
    });
    expect(d.options).toEqual({
      factor: 2.4,
      floor: 0,
      windowMs: 128,
      minSpeechMs: 0,
      minSilenceMs: 500,
      adaptRate: 0.06,
    });
  });

  it('reset returns to the first push', () => {
    const d = new VoiceActivityDetector();
    d.push(0, 0.5);
    d.push(128, 0.9);
    d.reset();
    expect(d.push(256, 0.9)).toEqual({ level: 0.9, threshold: 0.018, start: false, end: false });
    expect(d.noise).toBe(0.9);
  });
});

describe('encodeWav', () => {
  it('writes the 44-byte header', () => {
    const b = encodeWav([0, 0, 0]);
    const v = new DataView(b.buffer);
    const str = (at: number) => String.fromCharCode(...b.slice(at, at + 4));
    expect(b.length).toBe(50);
    expect([str(0), str(8), str(12), str(36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect([v.getUint32(4, true), v.getUint32(16, true), v.getUint16(20, true), v.getUint16(22, true)]).toEqual([
      42, 16, 1, 1,
    ]);
    expect([
      v.getUint32(24, true),
      v.getUint32(28, true),
      v.getUint16(32, true),
      v.getUint16(34, true),
      v.getUint32(40, true),
    ]).toEqual([16000, 32000, 2, 16, 6]);
  });

  it('clamps and scales samples as little-endian 16-bit', () => {
    const b = encodeWav([1, -1, 2, -2, 0.5, -0.5, 0]);
    const v = new DataView(b.buffer);
    expect(Array.from({ length: 7 }, (_, i) => v.getInt16(44 + 2 * i, true))).toEqual([
      32767, -32768, 32767, -32768, 16383, -16384, 0,
    ]);
    expect([b[44], b[45]]).toEqual([0xff, 0x7f]);
  });
});

describe('dialogue settings record', () => {
  beforeEach(() => {
    localStorage.clear();
    resetDialogSettingsCache();
  });
  const seed = (v: unknown) => {
    localStorage.setItem(DIALOG_SETTINGS_KEY, JSON.stringify(v));
    resetDialogSettingsCache();
  };

  it.each<[string, unknown, Record<string, unknown>]>([
    ['idleMs below 2000 → 10000', { call: { idleMs: 1500 } }, { idleMs: 10000 }],
    ['idleMs 2000 kept', { call: { idleMs: 2000 } }, { idleMs: 2000 }],
    ['empty sleep list → defaults', { call: { sleepWords: [] } }, { sleepWords: [...DEFAULT_SLEEP_WORDS] }],
    ['blank sleep words dropped', { call: { sleepWords: [' 晚安 ', '', 3] } }, { sleepWords: ['晚安'] }],
    [
      'blank replies → defaults',
      { call: { wakeReply: '  ', sleepReply: 7 } },
      { wakeReply: '我在|哎，我在呢|嗯？你说', sleepReply: '好，我先退下啦' },
    ],
    ['wake word trimmed', { call: { wakeWord: ' 小白 ' } }, { wakeWord: '小白' }],
    ['negative echo guard → 200', { call: { echoGuardMs: -1 } }, { echoGuardMs: 200 }],
    ['non-boolean flag → default', { call: { allowBargeIn: 'no' } }, { allowBargeIn: true }],
  ])('call: %s', (_l, rec, want) => {
    seed(rec);
    expect(getCallSettings()).toMatchObject(want);
  });

  it.each<[string, unknown, Record<string, unknown>]>([
    ['maxEdge 4096 → 640', { vision: { maxEdge: 4096 } }, { maxEdge: 640 }],
    ['maxEdge 2048 kept', { vision: { maxEdge: 2048 } }, { maxEdge: 2048 }],
    ['maxEdge 319 → 640', { vision: { maxEdge: 319 } }, { maxEdge: 640 }],
    ['interval over 120 s → 10000', { vision: { eventIntervalMs: 120001 } }, { eventIntervalMs: 10000 }],
    ['interval 0 kept', { vision: { eventIntervalMs: 0 } }, { eventIntervalMs: 0 }],
    ['model trimmed, prompt kept', { vision: { model: ' m ', prompt: ' p ' } }, { model: 'm', prompt: ' p ' }],
  ])('vision: %s', (_l, rec, want) => {
    seed(rec);
    expect(getVisionSettings()).toMatchObject(want);
  });

  it('reads garbage as defaults', () => {
    localStorage.setItem(DIALOG_SETTINGS_KEY, '{not json');
    resetDialogSettingsCache();
    expect(getCallSettings().idleMs).toBe(10000);
    expect(getVisionSettings()).toEqual({
      autoSee: false,
      maxEdge: 640,
      eventIntervalMs: 10000,
      speak: true,
      prompt: '',
      model: '',
    });
  });

  it('an update merges, normalises, returns the section and stores both sections', () => {
    seed({ vision: { maxEdge: 960 } });
    expect(updateCallSettings({ idleMs: 1500, wakeWord: '阿狸' })).toMatchObject({ idleMs: 10000, wakeWord: '阿狸' });
    expect(updateVisionSettings({ maxEdge: 4000 }).maxEdge).toBe(640);
    const stored = JSON.parse(localStorage.getItem(DIALOG_SETTINGS_KEY) ?? '{}');
    expect(stored.call.wakeWord).toBe('阿狸');
    expect(stored.vision.maxEdge).toBe(640);
  });

  it('hands out copies: changing a returned section does not change the record', () => {
    getCallSettings().sleepWords.push('x');
    expect(getCallSettings().sleepWords).toEqual([...DEFAULT_SLEEP_WORDS]);
  });
});
