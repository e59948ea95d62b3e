// The one entry for model calls of the AI partner: the platform's metered proxy or the user's own
// key, with the battle prompt, the banned-word correction and repair; plus the chat quota.

import { HttpError, apiRequest } from '../../shared/http';
import { apiUrl } from '../../shared/session/origin';
import { bearerHeader, getToken } from '../../shared/session/storage';
import { resolve, withKey } from './config';
import { bannedWordsIn, buildBattlePrompt, correctionRequest, loadLexicon, removeWords } from './lexicon';
import { type ChatMessage, providerChat } from './provider';
import { isEmotionId } from './reply';
import { type GameScene, normalizeScene } from './scene';

export interface ChatQuota {
  date: string;
  stone_balance: number;
  available_words: number;
  can_chat: boolean;
  daily_free: { date: string; quota: number; used: number; remain: number };
  gift_words: { remain: number };
  price: { stones_per_1000_words: number; words_per_stone: number };
}

export interface LlmResult {
  content: string;
  emotionId?: string;
  wordsUsed?: number;
  quota?: ChatQuota;
  voiceFixed?: boolean;
  usage?: { promptTokens: number; completionTokens: number };
}

const isObj = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);
const num = (v: unknown): v is number => typeof v === 'number';

export function isChatQuota(v: unknown): v is ChatQuota {
  if (!isObj(v)) return false;
  const f = v['daily_free'];
  const g = v['gift_words'];
  const p = v['price'];
  return (
    typeof v['date'] === 'string' &&
    num(v['stone_balance']) &&
    num(v['available_words']) &&
    typeof v['can_chat'] === 'boolean' &&
    isObj(f) &&
    typeof f['date'] === 'string' &&
    num(f['quota']) &&
    num(f['used']) &&
    num(f['remain']) &&
    isObj(g) &&
    num(g['remain']) &&
    isObj(p) &&
    num(p['stones_per_1000_words']) &&
    num(p['words_per_stone'])
  );
}

export type QuotaState = 'gift' | 'free' | 'paid' | 'exhausted';

export function quotaState(q: ChatQuota): QuotaState {
  if (q.gift_words.remain > 0) return 'gift';
  if (q.daily_free.remain > 0) return 'free';
  if (q.stone_balance > 0) return 'paid';
  return 'exhausted';
}

export async function fetchChatQuota(): Promise<ChatQuota> {
  const token = getToken();
  const q = await apiRequest(
    apiUrl('/api/v1/ai/chat/quota'),
    { headers: { 'Content-Type': 'application/json', ...bearerHeader(token) } },
    '获取对话额度失败',
  );
  if (!isChatQuota(q)) throw new Error('获取对话额度失败');
  return q;
}

export function isQuotaError(e: unknown): boolean {
  return e instanceof HttpError && (e.code === 'CHAT_QUOTA_INSUFFICIENT' || e.status === 402);
}

export interface CallOptions {
  model: string;
  systemPrompt: string;
  messages: ChatMessage[];
  maxTokens?: number;
  temperature?: number;
  purpose?: string;
  scene?: GameScene;
  enforceVoice?: boolean;
  /** The random source of the battle prompt's length style. */
  random?: () => number;
}

const hasImage = (messages: ChatMessage[]) =>
  messages.some((m) => Array.isArray(m.content) && m.content.some((p) => p.type === 'image_url'));

function platformResult(v: unknown): LlmResult {
  const o = isObj(v) ? v : {};
  const out: LlmResult = { content: typeof o['content'] === 'string' ? o['content'] : '' };
  const emotion = [o['emotionId'], o['emotion_id']].find(isEmotionId);
  if (emotion) out.emotionId = emotion;
  if (num(o['words_used'])) out.wordsUsed = o['words_used'];
  if (isChatQuota(o['quota'])) out.quota = o['quota'];
  if (typeof o['voice_fixed'] === 'boolean') out.voiceFixed = o['voice_fixed'];
  const u = o['usage'];
  if (isObj(u) && Number.isFinite(u['prompt_tokens']) && Number.isFinite(u['completion_tokens']))
    out.usage = { promptTokens: u['prompt_tokens'] as number, completionTokens: u['completion_tokens'] as number };
  return out;
}

export async function callLlm(o: CallOptions): Promise<LlmResult> {
  const maxTokens = o.maxTokens ?? 2048;
  const temperature = o.temperature ?? 0.7;
  const scene = normalizeScene(o.scene);
  const messages: ChatMessage[] = [
    ...(o.systemPrompt ? [{ role: 'system' as const, content: o.systemPrompt }] : []),
    ...o.messages,
  ];
  const see = hasImage(messages);
  const route = resolve(see ? 'vlm' : 'llm');
  if (route.mode === 'byok') {
    const r = await withKey(route);
    let sent = messages;
    const lex = scene?.event ? await loadLexicon() : null;
    const battle = lex !== null;
    if (lex) {
      const prompt = buildBattlePrompt(o.systemPrompt, scene, see, o.random ?? Math.random, lex);
      sent = [{ role: 'system', content: prompt }, ...o.messages];
    }
    const first = await providerChat(r, { messages: sent, maxTokens, temperature });
    if (!battle || o.enforceVoice === false) return { content: first };
    const found = bannedWordsIn(scene?.gameKey, first, lex);
    if (!found) return { content: first };
    const game = scene?.gameKey ? lex!.games[scene.gameKey] : undefined;
    if (game) {
      try {
        const second = await providerChat(r, {
          messages: [
            ...sent,
            { role: 'assistant', content: first },
            { role: 'user', content: correctionRequest(game, found) },
          ],
          maxTokens,
          temperature,
        });
        if (!bannedWordsIn(scene?.gameKey, second, lex)) return { content: second };
      } catch {
        // the repaired first reply is used
      }
    }
    return { content: removeWords(first, found), voiceFixed: true };
  }
  const endpoint = o.purpose === 'game-event' ? 'game-event' : 'chat';
  const body: Record<string, unknown> = {
    model: o.model,
    messages,
    system_prompt: o.systemPrompt,
    max_tokens: maxTokens,
    temperature,
  };
  if (scene) body['scene'] = scene;
  const token = getToken();
  const reply = await apiRequest(
    apiUrl(`/api/v1/llm/${endpoint}`),
    {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...(token ? bearerHeader(token) : {}) },
      body: JSON.stringify(body),
    },
    'LLM 调用失败',
  );
  return platformResult(reply);
}

export interface Turn {
  role: 'user' | 'assistant' | 'system';
  content: string;
}

/** At most the last 20 turns, starting at the first user turn among them. */
export function trimHistory(history: readonly Turn[]): Turn[] {
  if (history.length <= 20) return history.map((t) => ({ role: t.role, content: t.content }));
  const last = history.slice(-20);
  const firstUser = last.findIndex((t) => t.role === 'user');
  return (firstUser > 0 ? last.slice(firstUser) : last).map((t) => ({ role: t.role, content: t.content }));
}

export interface ChatOptions {
  history?: readonly Turn[];
  images?: readonly string[];
  purpose?: string;
  scene?: GameScene;
  enforceVoice?: boolean;
}

export function chatWithAi(text: string, systemPrompt: string, o: ChatOptions = {}): Promise<LlmResult> {
  const turn: ChatMessage = o.images?.length
    ? {
        role: 'user',
        content: [
          { type: 'text', text },
          ...o.images.map((b64) => ({
            type: 'image_url' as const,
            image_url: { url: `data:image/png;base64,${b64}` },
          })),
        ],
      }
    : { role: 'user', content: text };
  return callLlm({
    model: 'qwen-flash',
    systemPrompt,
    messages: [...trimHistory(o.history ?? []), turn],
    purpose: o.purpose,
    scene: o.scene,
    enforceVoice: o.enforceVoice,
  });
}
