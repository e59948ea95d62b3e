// The AI tasks and the built-in provider catalogue, with its pure queries. Provider roots are
// build-time settings; each entry adds its own path under the root.

import { settings } from '../../config/settings';

export type TaskKey = 'llm' | 'vlm' | 'tts' | 'stt';
export type Capability = 'chat' | 'vision' | 'speech' | 'transcription';
export type Dialect = 'openai' | 'dashscope-tts' | 'volc-tts' | 'minimax';

export interface TaskInfo {
  key: TaskKey;
  name: string;
  en: string;
  desc: string;
  capability: Capability;
}

export const TASKS: readonly TaskInfo[] = [
  { key: 'llm', name: '对话模型', en: 'LLM', desc: '负责文字对话、陪聊 —— 不填也能用平台通道', capability: 'chat' },
  {
    key: 'vlm',
    name: '视界模型',
    en: 'VLM',
    desc: '负责看屏幕、读画面 —— 必须选有视觉能力的模型',
    capability: 'vision',
  },
  { key: 'tts', name: '语音合成', en: 'TTS', desc: '负责把回复念出来 —— 决定 TA 的声音', capability: 'speech' },
  { key: 'stt', name: '语音识别', en: 'STT', desc: '负责听懂你说的话 —— 语音输入用', capability: 'transcription' },
];

export const TASK_KEYS: readonly TaskKey[] = TASKS.map((t) => t.key);

export interface Voice {
  id: string;
  name: string;
}

export interface Provider {
  id: string;
  name: string;
  base: string;
  tasks: Capability[];
  api: Partial<Record<Capability, Dialect>>;
  models: Partial<Record<Capability, string[]>>;
  voices?: Partial<Record<Capability, Voice[]>>;
  beginner?: boolean;
  noKey?: boolean;
}

const voices = (pairs: Array<[string, string]>): Voice[] => pairs.map(([id, name]) => ({ id, name }));
const cosy = (pairs: Array<[string, string]>) =>
  voices(pairs.map(([id, name]) => [`FunAudioLLM/CosyVoice2-0.5B:${id}`, name]));
const r = settings.providerRoots;

export const PROVIDERS: readonly Provider[] = [
  {
    id: 'deepseek',
    name: 'DeepSeek',
    base: `${r.deepseek}/v1`,
    tasks: ['chat'],
    api: { chat: 'openai' },
    models: { chat: ['deepseek-chat', 'deepseek-reasoner'] },
    beginner: true,
  },
  {
    id: 'qwen',
    name: '通义千问 · 阿里云百炼',
    base: `${r.dashscope}/compatible-mode/v1`,
    tasks: ['chat', 'vision', 'speech'],
    api: { chat: 'openai', vision: 'openai', speech: 'dashscope-tts' },
    models: {
      chat: ['qwen-plus', 'qwen-max', 'qwen-turbo'],
      vision: ['qwen-vl-max', 'qwen-vl-plus'],
      speech: ['cosyvoice-v3-flash', 'cosyvoice-v3-plus'],
    },
    voices: {
      speech: voices([
        ['longanyang', '龙安洋（男声）'],
        ['longantai_v3', '龙安台（嗲甜台湾女声）'],
        ['longanfengyue', '龙安风悦（自然亲切女声）'],
        ['longanlingxi', '龙安灵希（可爱甜美女声）'],
        ['longanxiaoxin', '龙安小昕（亲切活泼女声）'],
        ['longchuanshu_v3.6', '龙川叔（川普大叔音）'],
        ['longjielidou_v3.6', '龙杰力豆（天真男童）'],
        ['longpaopao_v3.6', '龙泡泡（软糯可爱女童）'],
        ['longhuohuo_v3.6', '龙火火（顽皮少年）'],
        ['loongeva_v3.6', 'loongEva（高智美女声 · 英文）'],
      ]),
    },
    beginner: true,
  },
  {
    id: 'zhipu',
    name: '智谱 GLM',
    base: `${r.zhipu}/api/paas/v4`,
    tasks: ['chat', 'vision'],
    api: { chat: 'openai', vision: 'openai' },
    models: { chat: ['glm-4-plus', 'glm-4-flash'], vision: ['glm-4v-plus', 'glm-4v-flash'] },
  },
  {
    id: 'moonshot',
    name: '月之暗面 Kimi',
    base: `${r.moonshot}/v1`,
    tasks: ['chat', 'vision'],
    api: { chat: 'openai', vision: 'openai' },
    models: { chat: ['moonshot-v1-8k', 'moonshot-v1-32k'], vision: ['moonshot-v1-8k-vision-preview'] },
  },
  {
    id: 'volc',
    name: '火山引擎 · 豆包（方舟）',
    base: `${r.ark}/api/v3`,
    tasks: ['chat', 'vision'],
    api: { chat: 'openai', vision: 'openai' },
    models: { chat: ['doubao-pro-32k', 'doubao-lite-32k'], vision: ['doubao-vision-pro-32k'] },
  },
  {
    id: 'silicon',
    name: '硅基流动',
    base: `${r.silicon}/v1`,
    tasks: ['chat', 'vision', 'speech', 'transcription'],
    api: { chat: 'openai', vision: 'openai', speech: 'openai', transcription: 'openai' },
    models: {
      chat: ['deepseek-ai/DeepSeek-V3', 'Qwen/Qwen2.5-72B-Instruct'],
      vision: ['Qwen/Qwen2.5-VL-72B-Instruct'],
      speech: ['FunAudioLLM/CosyVoice2-0.5B'],
      transcription: ['FunAudioLLM/SenseVoiceSmall'],
    },
    voices: {
      speech: cosy([
        ['alex', 'alex（沉稳男声）'],
        ['benjamin', 'benjamin（低沉男声）'],
        ['charles', 'charles（磁性男声）'],
        ['david', 'david（欢快男声）'],
        ['anna', 'anna（沉稳女声）'],
        ['bella', 'bella（激情女声）'],
        ['claire', 'claire（温柔女声）'],
        ['diana', 'diana（欢快女声）'],
      ]),
    },
    beginner: true,
  },
  {
    id: 'volc-tts',
    name: '火山引擎 · 豆包语音合成 2.0',
    base: `${r.volcSpeech}/api/v3/plan/tts/unidirectional`,
    tasks: ['speech'],
    api: { speech: 'volc-tts' },
    models: { speech: ['doubao-seed-tts-2.0'] },
    voices: {
      speech: voices([
        ['zh_female_vv_uranus_bigtts', 'Vivi 2.0（女·青年·治愈安抚）'],
        ['zh_female_xiaohe_uranus_bigtts', '小何 2.0（女·青年·甜美活泼）'],
        ['zh_male_liufei_uranus_bigtts', '刘飞 2.0（男·青年·理性稳重）'],
        ['zh_male_taocheng_uranus_bigtts', '小天 2.0（男·青年·清澈温润）'],
        ['zh_male_shaonianzixin_uranus_bigtts', '少年梓辛 2.0（男·青年·少年感）'],
        ['zh_male_wennuanahu_uranus_bigtts', '温暖阿虎 2.0（男·青年·阳光温暖）'],
        ['zh_female_sophie_uranus_bigtts', '魅力苏菲 2.0（女·青年·高冷御姐）'],
        ['zh_male_jieshuoxiaoming_uranus_bigtts', '解说小明 2.0（男·青年·激情解说）'],
        ['zh_female_meilinvyou_uranus_bigtts', '魅力女友 2.0（女·青年·性感妩媚）'],
        ['zh_female_wenroumama_uranus_bigtts', '温柔妈妈 2.0（女·中年·舒缓治愈）'],
      ]),
    },
    beginner: true,
  },
  {
    id: 'minimax',
    name: 'MiniMax 海螺',
    base: `${r.minimax}/v1`,
    tasks: ['speech'],
    api: { speech: 'minimax' },
    models: { speech: ['speech-2.8-hd'] },
    voices: {
      speech: voices([
        ['male-qn-qingse', '青涩青年'],
        ['male-qn-jingying', '精英青年'],
        ['male-qn-badao', '霸道青年'],
        ['male-qn-daxuesheng', '青年大学生'],
        ['female-shaonv', '少女'],
        ['female-yujie', '御姐'],
        ['female-chengshu', '成熟女性'],
        ['female-tianmei', '甜美女性'],
        ['presenter_male', '男性主持人'],
        ['presenter_female', '女性主持人'],
        ['audiobook_male_1', '男性有声书1'],
        ['audiobook_female_1', '女性有声书1'],
        ['clever_boy', '聪明男童'],
        ['cute_boy', '可爱男童'],
        ['lovely_girl', '萌萌女童'],
        ['bingjiao_didi', '病娇弟弟'],
        ['junlang_nanyou', '俊朗男友'],
        ['lengdan_xiongzhang', '冷淡学长'],
        ['badao_shaoye', '霸道少爷'],
        ['qiaopi_mengmei', '俏皮萌妹'],
        ['wumei_yujie', '妩媚御姐'],
        ['diaidia_xuemei', '嗲嗲学妹'],
        ['danya_xuejie', '淡雅学姐'],
      ]),
    },
    beginner: true,
  },
  {
    id: 'ollama',
    name: 'Ollama（本地）',
    base: 'http://127.0.0.1:11434/v1',
    tasks: ['chat', 'vision'],
    api: { chat: 'openai', vision: 'openai' },
    models: { chat: ['qwen2.5:7b', 'llama3.2'], vision: ['llava:7b', 'qwen2.5vl:7b'] },
    noKey: true,
  },
  {
    id: 'whisper-local',
    name: '本地 Whisper',
    base: 'http://127.0.0.1:9000/v1',
    tasks: ['transcription'],
    api: { transcription: 'openai' },
    models: { transcription: ['whisper-large-v3'] },
    noKey: true,
  },
];

export function isTaskKey(k: unknown): k is TaskKey {
  return typeof k === 'string' && (TASK_KEYS as readonly string[]).includes(k);
}

export function capabilityOf(task: TaskKey): Capability {
  return TASKS.find((t) => t.key === task)!.capability;
}

export function providersFor(task: TaskKey): Provider[] {
  const cap = capabilityOf(task);
  return PROVIDERS.filter((p) => p.api[cap] !== undefined);
}

export function providerById(id: string): Provider | undefined {
  return PROVIDERS.find((p) => p.id === id);
}

export function modelsOf(p: Provider, task: TaskKey): string[] {
  return [...(p.models[capabilityOf(task)] ?? [])];
}

export function dialectOf(p: Provider, task: TaskKey): Dialect | undefined {
  return p.api[capabilityOf(task)];
}

export function voicesOf(p: Provider, task: TaskKey): Voice[] {
  return [...(p.voices?.[capabilityOf(task)] ?? [])];
}

export function defaultVoice(p: Provider, task: TaskKey): string {
  return voicesOf(p, task)[0]?.id ?? '';
}

/** The other tasks the provider serves (for "这个服务商还支持："). */
export function otherTasks(p: Provider, task: TaskKey): TaskKey[] {
  const cap = capabilityOf(task);
  return TASKS.filter((t) => t.key !== task && t.capability !== cap && p.api[t.capability] !== undefined).map(
    (t) => t.key,
  );
}

export function taskName(key: string): string {
  return TASKS.find((t) => t.key === key)?.name ?? key;
}
