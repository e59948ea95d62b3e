// Borrowed from the speech player: the platform voice catalogue and its grouping by category
// (first-seen order of categories and of voices within them).

export interface PlatformVoice {
  id: string;
  name: string;
  description: string;
  category: string;
  language: string;
  capabilities: string[];
}

const v = (id: string, name: string, description: string, category: string, language: string, capability: string): PlatformVoice => ({
  id,
  name,
  description,
  category,
  language,
  capabilities: [capability],
});

export const PLATFORM_VOICES: readonly PlatformVoice[] = [
  v('longantai_v3', '龙安台', '嗲甜台湾女，20~25岁女声', '社交陪伴', '中文、英文', '陪伴闲聊'),
  v('longanfengyue', '龙安风悦', '自然亲切音，30岁女声', '社交陪伴', '中文、英文', '陪伴闲聊'),
  v('longanyuanfei', '龙安元妃', '高傲妃子音，30岁女声', '社交陪伴', '中文、英文', '陪伴闲聊'),
  v('longanlingxi', '龙安灵希', '可爱甜美音，25岁女声', '社交陪伴', '中文、英文', '陪伴闲聊'),
  v('longanxiaoxin', '龙安小昕', '亲切活泼音，22岁女声', '社交陪伴', '中文、英文', '陪伴闲聊'),
  v('longanhuan_v3.6', '龙安欢', 'Qwen-Audio-TTS 通用中文女声音色', '社交陪伴', '中文、英文', '通用播报'),
  v('longjielidou_v3.6', '龙杰力豆', '天真男童，5岁男声', '儿童陪伴', '中文、英文', '儿童陪伴'),
  v('longpaopao_v3.6', '龙泡泡', '软糯可爱音，5岁女声', '儿童陪伴', '中文、英文', '儿童陪伴'),
  v('longhuohuo_v3.6', '龙火火', '顽皮少年音，8岁男声', '角色音/游戏', '中文、英文', '角色扮演'),
  v('longchuanshu_v3.6', '龙川叔', '川普大叔音，40岁男声', '角色音/游戏', '中文、英文', '角色扮演'),
  v('loongmary', 'loongmary', '温暖英音，20岁女声', '精品英文', '英文', '英文播报'),
  v('loongeva_v3.6', 'loongeva', '高智美音，28岁女声', '精品英文', '英文', '英文播报'),
  v('loongjohn', 'loongJohn', '沉稳亲切美音，28岁男声', '精品英文', '英文', '英文播报'),
];

export function groupVoicesByCategory(voices: readonly PlatformVoice[] = PLATFORM_VOICES): Array<{ category: string; voices: PlatformVoice[] }> {
  const groups = new Map<string, PlatformVoice[]>();
  for (const voice of voices) {
    const list = groups.get(voice.category) ?? [];
    list.push(voice);
    groups.set(voice.category, list);
  }
  return [...groups].map(([category, list]) => ({ category, voices: list }));
}
