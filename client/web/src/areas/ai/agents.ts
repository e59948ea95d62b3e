// The local persona and message store as the pages see it, and the pet window's notifications.

import * as cmd from '../../generated/commands';
import { emit as shellEmit } from '../../shared/bridge';
import { ACTIVE_AGENT_KEY } from '../../shared/store/sections/game';
import { eventEmotion, isEmotionId } from './reply';

export { ACTIVE_AGENT_KEY };

export interface Agent {
  id: string;
  name: string;
  nickname: string;
  avatar: string;
  personality: string;
  presetId: string;
  voiceId: string;
  createdAt: string;
  updatedAt: string;
}

export interface StoredMessage {
  id: string;
  role: string;
  content: string;
  timestamp: number;
  agentId: string | null;
  agentNickname: string | null;
  agentAvatar: string | null;
}

export type AgentFields = Pick<Agent, 'name' | 'nickname' | 'avatar' | 'personality' | 'presetId' | 'voiceId'>;

const toAgent = (a: cmd.Agent): Agent => ({
  id: a.id,
  name: a.name,
  nickname: a.nickname,
  avatar: a.avatar,
  personality: a.personality,
  presetId: a.preset_id,
  voiceId: a.voice_id,
  createdAt: a.created_at,
  updatedAt: a.updated_at,
});

/** The store's "YYYY-MM-DD HH:MM:SS" read as UTC, in milliseconds. */
export function storeTime(text: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(text.trim());
  if (!m) return Date.parse(text);
  const [, y, mo, d, h, mi, s] = m.map(Number) as number[];
  return Date.UTC(y!, mo! - 1, d!, h!, mi!, s!);
}

export async function listAgents(): Promise<Agent[]> {
  try {
    return (await cmd.listAgents()).map(toAgent);
  } catch {
    return [];
  }
}

export async function createAgent(f: AgentFields): Promise<Agent> {
  const id = `agent_${Date.now()}`;
  await cmd.createAgent({ id, ...f });
  const now = new Date().toISOString();
  return { id, ...f, createdAt: now, updatedAt: now };
}

export async function updateAgent(id: string, f: AgentFields): Promise<void> {
  await cmd.updateAgent({ id, ...f });
}

export function getActiveAgentId(): string {
  try {
    return localStorage.getItem(ACTIVE_AGENT_KEY) ?? 'default';
  } catch {
    return 'default';
  }
}

export function setActiveAgentId(id: string): void {
  try {
    localStorage.setItem(ACTIVE_AGENT_KEY, id);
  } catch {
    // ignored
  }
}

export async function deleteAgent(id: string): Promise<void> {
  try {
    await cmd.deleteAgent({ id });
  } catch {
    // ignored
  }
  if (getActiveAgentId() !== id) return;
  const rest = await listAgents();
  if (rest[0]) setActiveAgentId(rest[0].id);
  else {
    try {
      localStorage.removeItem(ACTIVE_AGENT_KEY);
    } catch {
      // ignored
    }
  }
}

export async function getActiveAgent(): Promise<Agent | undefined> {
  const all = await listAgents();
  const id = getActiveAgentId();
  return all.find((a) => a.id === id) ?? all[0];
}

export async function loadMessages(
  agentId?: string | null,
  roomId?: string | null,
  limit = 200,
): Promise<StoredMessage[]> {
  try {
    const rows = await cmd.loadMessages({ agentId: agentId ?? null, roomId: roomId ?? null, limit });
    return rows.map((r) => ({
      id: String(r.id),
      role: r.role,
      content: r.content,
      timestamp: storeTime(r.timestamp),
      agentId: r.agent_id,
      agentNickname: r.agent_nickname,
      agentAvatar: r.agent_avatar,
    }));
  } catch {
    return [];
  }
}

export async function saveMessage(
  role: string,
  content: string,
  agentId?: string | null,
  roomId?: string | null,
): Promise<void> {
  try {
    await cmd.saveMessage({ agentId: agentId ?? null, roomId: roomId ?? null, role, content });
  } catch {
    // ignored
  }
}

export async function loadHistory(
  agentId?: string | null,
  roomId?: string | null,
): Promise<Array<{ role: string; content: string }>> {
  return (await loadMessages(agentId, roomId)).map((m) => ({ role: m.role, content: m.content }));
}

export async function clearMessages(agentId?: string | null): Promise<void> {
  if (!agentId) return;
  try {
    await cmd.deleteAgentMessages({ id: agentId });
  } catch {
    // ignored
  }
}

const VOICE_STATES = ['idle', 'listening', 'thinking', 'speaking', 'exiting'] as const;
export type PetVoiceState = (typeof VOICE_STATES)[number];

function send(event: string, payload: unknown): void {
  void shellEmit(event, payload).catch(() => {});
}

export function petVoiceState(state: string): void {
  if ((VOICE_STATES as readonly string[]).includes(state)) send('pet-voice-state', { state });
}

export function petEmotion(emotionId: string, source: string): void {
  if (isEmotionId(emotionId)) send('pet-emotion', { emotionId, source });
}

export function petGameEvent(event: string): void {
  const emotionId = eventEmotion(event);
  if (emotionId) send('pet-game-event', { event, emotionId });
}
