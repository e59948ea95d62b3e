// Pieces of other areas that the AI partner page uses, held here until those areas land: the
// speech player and the platform voice catalogue (one utterance at a time, newest wins, the on/off
// switch, the played-key memory, the fallback to the default voice), and the voice-clone client of
// the voice halls.

import { playTracked, type TrackedSound } from '../../shared/boot';
import { apiRequest, path } from '../../shared/http';
import { bearerHeader, jsonHeaders } from '../../shared/session';
import { synthesize } from '../ai';

/** The service's default platform voice (a cloned voice of its speech account). */
export const DEFAULT_VOICE_ID = 'cosyvoice-v3-flash-velq-5d1c0f3a9e7b42c68a1f0e2d3c4b5a69';

export interface PlatformVoice {
  id: string;
  name: string;
  description: string;
  category: string;
  language: string;
  capabilities: string[];
}

const v = (id: string, name: string, description: string, category: string, language: string, capability: string): PlatformVoice => ({
  id, name, description, category, language, capabilities: [capability],
});

export const PLATFORM_VOICES: readonly PlatformVoice[] = [
  v('longantai_v3', '龙安台', '嗲甜台湾女，20~25岁女声', '社交陪伴', '中文、英文', '陪伴闲聊'),
  v(DEFAULT_VOICE_ID, '小何 2.0', '甜美活泼台湾腔女声（原火山引擎小何 2.0 复刻）', '社交陪伴', '中文', '陪伴闲聊'),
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

/** The catalogue grouped by category, categories and voices in first-seen order. */
export function voicesByCategory(list: readonly PlatformVoice[] = PLATFORM_VOICES): Array<{ category: string; voices: PlatformVoice[] }> {
  const groups = new Map<string, PlatformVoice[]>();
  for (const voice of list) {
    const g = groups.get(voice.category);
    if (g) g.push(voice);
    else groups.set(voice.category, [voice]);
  }
  return [...groups].map(([category, voices]) => ({ category, voices }));
}

const CLONED = /^qwen-audio-3\.0-tts-flash-velq-[a-z0-9-]+$/i;

export const isClonedVoiceId = (id: string | null | undefined): boolean => !!id && CLONED.test(id);

export const isUsableVoice = (id: string | null | undefined): boolean =>
  !!id && (PLATFORM_VOICES.some((x) => x.id === id) || isClonedVoiceId(id));

export type SpeechSource = 'welcome' | 'chat-reply' | 'proactive' | 'game-event';
export type SpeechState = 'idle' | 'synthesizing' | 'speaking';

export interface SpeechRequest {
  text: string;
  key: string;
  source: SpeechSource;
  agentId?: string | null;
  voiceId?: string | null;
  onError?: (text: string) => void;
  onVoiceFallback?: () => void;
}

export interface SpeechHandle {
  finished: Promise<void>;
  stop(): void;
}

export const SPEECH_ENABLED_KEY = 'velq_ai_speech_enabled';
const PLAYED_LIMIT = 64;

let state: SpeechState = 'idle';
let generation = 0;
let current: { key: string; generation: number; sound: TrackedSound | null; done: () => void } | null = null;
const played: string[] = [];
const listeners = new Set<(s: SpeechState) => void>();

function setState(next: SpeechState): void {
  if (next === state) return;
  state = next;
  for (const l of [...listeners]) l(next);
}

export const speechState = (): SpeechState => state;
export const currentSpeechKey = (): string | null => current?.key ?? null;

export function onSpeechState(listener: (s: SpeechState) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function isSpeechEnabled(): boolean {
  try {
    return localStorage.getItem(SPEECH_ENABLED_KEY) !== 'off';
  } catch {
    return true;
  }
}

export function setSpeechEnabled(on: boolean): void {
  try {
    localStorage.setItem(SPEECH_ENABLED_KEY, on ? 'on' : 'off');
  } catch {
    // the switch still applies to this page
  }
  if (!on) stopSpeech();
}

export function stopSpeech(): void {
  generation++;
  const c = current;
  current = null;
  if (c) {
    c.sound?.stop();
    c.done();
  }
  setState('idle');
}

const refused = (): SpeechHandle => ({ finished: Promise.resolve(), stop: () => {} });

async function audioFor(text: string, voice: string): Promise<{ audio?: string; error?: string }> {
  try {
    const r = await synthesize(text, { voice });
    return r.success && r.audio_base64 ? { audio: r.audio_base64 } : { error: r.error ?? undefined };
  } catch (e) {
    return { error: e instanceof Error ? e.message : String(e) };
  }
}

export function speak(req: SpeechRequest): SpeechHandle {
  const text = Array.from(req.text.trim()).slice(0, 2000).join('');
  if (!text || !isSpeechEnabled() || played.includes(req.key)) return refused();
  stopSpeech();
  const gen = ++generation;
  let done!: () => void;
  const finished = new Promise<void>((r) => (done = r));
  const me = { key: req.key, generation: gen, sound: null as TrackedSound | null, done };
  current = me;
  const live = () => current === me && generation === gen;
  const end = () => {
    if (current === me) {
      current = null;
      setState('idle');
    }
    done();
  };
  setState('synthesizing');
  void (async () => {
    const voice = isUsableVoice(req.voiceId) ? req.voiceId! : DEFAULT_VOICE_ID;
    let r = await audioFor(text, voice);
    if (!live()) return;
    if (!r.audio && voice !== DEFAULT_VOICE_ID) {
      r = await audioFor(text, DEFAULT_VOICE_ID);
      if (!live()) return;
      if (r.audio && isClonedVoiceId(voice)) req.onVoiceFallback?.();
    }
    if (!r.audio) {
      req.onError?.(r.error || '语音合成失败');
      end();
      return;
    }
    played.push(req.key);
    if (played.length > PLAYED_LIMIT) played.shift();
    setState('speaking');
    me.sound = playTracked(`data:audio/mpeg;base64,${r.audio}`);
    await me.sound.finished;
    end();
  })();
  return {
    finished,
    stop: () => {
      if (live()) stopSpeech();
    },
  };
}

// The voice-clone client of the voice halls (sample upload and removal, the voice lists).


export interface ClonedVoice {
  id: number | string;
  voice_id: string;
  name: string;
}

export interface CloneServer {
  origin: string;
  token: string | null;
}

const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const voicesOf = (reply: unknown): ClonedVoice[] =>
  Array.isArray(reply) ? (reply as ClonedVoice[]) : list<ClonedVoice>((reply as { items?: unknown } | null)?.items);

export const uploadVoiceSample = (s: CloneServer, dataUrl: string) =>
  apiRequest<{ url: string; token: string }>(`${s.origin}/api/v1/voice-clone/samples`, { method: 'POST', headers: jsonHeaders(s.token), body: JSON.stringify({ data: dataUrl }) }, '上传样本失败');
export const deleteVoiceSample = (s: CloneServer, token: string) =>
  apiRequest<void>(`${s.origin}${path`/api/v1/voice-clone/samples/${token}`}`, { method: 'DELETE', headers: jsonHeaders(s.token) }, '删除样本失败', { allowEmptyBody: true });
export const publicVoices = async (s: CloneServer) => voicesOf(await apiRequest<unknown>(`${s.origin}/api/v1/voice-clone/voices/public`, {}, '获取公开列表失败'));
export const myVoices = async (s: CloneServer) => voicesOf(await apiRequest<unknown>(`${s.origin}/api/v1/voice-clone/voices/my`, { headers: bearerHeader(s.token) }, '获取列表失败'));
