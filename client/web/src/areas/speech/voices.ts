// The platform voice catalogue: the voices the platform channel speaks with, grouped for pickers,
// and the rule that turns any requested voice id into one the platform can speak.
//
//   usableVoice('longpaopao_v3.6')  // "longpaopao_v3.6"
//   usableVoice('nobody')           // DEFAULT_VOICE_ID

import { settings } from '../../config/settings';

export interface PlatformVoice {
  id: string;
  name: string;
  description: string;
  category: string;
  language: string;
  capabilities: readonly string[];
}

export const DEFAULT_VOICE_ID: string = settings.defaultVoiceId;

const v = (
  id: string,
  name: string,
  description: string,
  category: string,
  language: string,
  capability: string,
): PlatformVoice =>
  Object.freeze({ id, name, description, category, language, capabilities: Object.freeze([capability]) });

const SOCIAL = '社交陪伴';
const KIDS = '儿童陪伴';
const ROLE = '角色音/游戏';
const ENGLISH = '精品英文';
const ZH_EN = '中文、英文';

export const PLATFORM_VOICES: readonly PlatformVoice[] = Object.freeze([
  v('longantai_v3', '龙安台', '嗲甜台湾女，20~25岁女声', SOCIAL, ZH_EN, '陪伴闲聊'),
  v(DEFAULT_VOICE_ID, '小何 2.0', '甜美活泼台湾腔女声（原火山引擎小何 2.0 复刻）', SOCIAL, '中文', '陪伴闲聊'),
  v('longanfengyue', '龙安风悦', '自然亲切音，30岁女声', SOCIAL, ZH_EN, '陪伴闲聊'),
  v('longanyuanfei', '龙安元妃', '高傲妃子音，30岁女声', SOCIAL, ZH_EN, '陪伴闲聊'),
  v('longanlingxi', '龙安灵希', '可爱甜美音，25岁女声', SOCIAL, ZH_EN, '陪伴闲聊'),
  v('longanxiaoxin', '龙安小昕', '亲切活泼音，22岁女声', SOCIAL, ZH_EN, '陪伴闲聊'),
  v('longanhuan_v3.6', '龙安欢', 'Qwen-Audio-TTS 通用中文女声音色', SOCIAL, ZH_EN, '通用播报'),
  v('longjielidou_v3.6', '龙杰力豆', '天真男童，5岁男声', KIDS, ZH_EN, '儿童陪伴'),
  v('longpaopao_v3.6', '龙泡泡', '软糯可爱音，5岁女声', KIDS, ZH_EN, '儿童陪伴'),
  v('longhuohuo_v3.6', '龙火火', '顽皮少年音，8岁男声', ROLE, ZH_EN, '角色扮演'),
  v('longchuanshu_v3.6', '龙川叔', '川普大叔音，40岁男声', ROLE, ZH_EN, '角色扮演'),
  v('loongmary', 'loongmary', '温暖英音，20岁女声', ENGLISH, '英文', '英文播报'),
  v('loongeva_v3.6', 'loongeva', '高智美音，28岁女声', ENGLISH, '英文', '英文播报'),
  v('loongjohn', 'loongJohn', '沉稳亲切美音，28岁男声', ENGLISH, '英文', '英文播报'),
]);

export interface VoiceGroup {
  category: string;
  voices: PlatformVoice[];
}

/** Voices by category, keeping the first-seen order of categories and of voices within them. */
export function voicesByCategory(list: readonly PlatformVoice[] = PLATFORM_VOICES): VoiceGroup[] {
  const groups = new Map<string, PlatformVoice[]>();
  for (const voice of list) {
    const g = groups.get(voice.category);
    if (g) g.push(voice);
    else groups.set(voice.category, [voice]);
  }
  return [...groups].map(([category, voices]) => ({ category, voices }));
}

const CLONED = /^qwen-audio-3\.0-tts-flash-velq-[a-z0-9-]+$/i;

/** A voice the user enrolled: the model name, "-velq-", then lower-case letters, digits or "-". */
export function isClonedVoiceId(id: string | null | undefined): boolean {
  return typeof id === 'string' && CLONED.test(id);
}

/** A catalogue voice or a cloned one. */
export function isUsableVoice(id: string | null | undefined): boolean {
  return typeof id === 'string' && (PLATFORM_VOICES.some((voice) => voice.id === id) || isClonedVoiceId(id));
}

/** The id itself when the platform can speak it, else the default voice. */
export function usableVoice(id: string | null | undefined): string {
  return isUsableVoice(id) ? (id as string) : DEFAULT_VOICE_ID;
}
