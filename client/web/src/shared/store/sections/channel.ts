// `channel`: the channel hall, the sect on screen with its categories and channels, the channel
// the user is in with its members, messages and voice state, moderation, invitations and the
// channels muted for notifications.

import { named, setAudioUrl, upsertById, type SectionContext } from './common';

export const DEFAULT_AGENT_NAME = 'Brelmond';

// The records are the fields the pages read of what the API server and the channel socket send;
// the channel area uses these definitions (under its own short names) for its client too.

export interface ClubBadge {
  key?: string;
  name?: string;
}

/** A club (sect) card of the channel hall. */
export interface ClubCard {
  sect_id: number;
  name?: string;
  cover_url?: string;
  badge_url?: string;
  category?: string;
  badges?: ClubBadge[];
  leader_name?: string;
  description?: string;
  online_count?: number;
}

export interface HallBanner {
  sect_id: number;
  name?: string;
  image_url?: string;
}

/** The sect on screen. */
export interface SectInfo {
  sect_id: number;
  name?: string;
  level?: number | string;
  badge_url?: string;
}

export interface SectCategory {
  id: number;
  name?: string;
}

export interface ChannelMember {
  user_id: number;
  nickname?: string;
  avatar_url?: string;
  slot?: number;
  muted?: boolean;
  is_partner?: boolean;
  is_ai_agent?: boolean;
}

export type ChannelKind = 'voice' | 'text';

export interface SectChannel {
  id: number;
  sect_id?: number;
  name?: string;
  kind?: ChannelKind;
  category_id?: number;
  max_participants?: number;
  online_count?: number;
  members?: ChannelMember[];
  cover_url?: string;
  avatar_url?: string;
  description?: string;
}

export interface ChannelMessage {
  id: number;
  kind?: string;
  content?: string;
  created_at?: string;
  sender_name?: string;
  sender_avatar?: string;
  audio_url?: string;
}

/** The user's seat in the current channel. */
export interface ChannelSlot {
  slot: number;
}

/** An invitation into a voice channel. */
export interface ChannelInvite {
  channel_id: number;
  [key: string]: unknown;
}

export interface ChannelState {
  hallClubs: ClubCard[];
  hallBanners: HallBanner[];
  agentName: string;
  currentSectId: number | string | null;
  sectClub: SectInfo | null;
  sectCategories: SectCategory[];
  sectChannels: SectChannel[];
  canManageSect: boolean;
  currentChannelId: number | null;
  mySlot: ChannelSlot | null;
  members: ChannelMember[];
  messages: ChannelMessage[];
  connected: boolean;
  inVoice: boolean;
  muted: boolean;
  speakingUserIds: number[];
  playingMessageId: number | null;
  audioBlocked: boolean;
  mutedUntil: string | number | null;
  moderationNotice: string;
  pendingInvite: ChannelInvite | null;
  dndChannels: Array<number | string>;
}

export const initialChannel = (): ChannelState => ({
  hallClubs: [],
  hallBanners: [],
  agentName: DEFAULT_AGENT_NAME,
  currentSectId: null,
  sectClub: null,
  sectCategories: [],
  sectChannels: [],
  canManageSect: false,
  currentChannelId: null,
  mySlot: null,
  members: [],
  messages: [],
  connected: false,
  inVoice: false,
  muted: false,
  speakingUserIds: [],
  playingMessageId: null,
  audioBlocked: false,
  mutedUntil: null,
  moderationNotice: '',
  pendingInvite: null,
  dndChannels: [],
});

export function channelActions({ patch }: SectionContext) {
  return {
    setHall: named('channel/setHall', (p: { clubs: ClubCard[]; banners: HallBanner[] }) =>
      patch('channel', () => ({ hallClubs: p.clubs, hallBanners: p.banners })),
    ),
    setAgentName: named('channel/setAgentName', (name: string) =>
      patch('channel', () => ({ agentName: name || DEFAULT_AGENT_NAME })),
    ),
    setCurrentSect: named(
      'channel/setCurrentSect',
      (p: {
        sectId: number | string | null;
        club: SectInfo | null;
        categories: SectCategory[];
        channels: SectChannel[];
        canManage: boolean;
      }) =>
        patch('channel', () => ({
          currentSectId: p.sectId,
          sectClub: p.club,
          sectCategories: p.categories,
          sectChannels: p.channels,
          canManageSect: p.canManage,
        })),
    ),
    setSectChannels: named('channel/setSectChannels', (list: SectChannel[]) =>
      patch('channel', () => ({ sectChannels: list })),
    ),
    setSectCategories: named('channel/setSectCategories', (list: SectCategory[]) =>
      patch('channel', () => ({ sectCategories: list })),
    ),
    applySectPresence: named(
      'channel/applySectPresence',
      (p: { channelId: number; onlineCount: number; members: ChannelMember[]; mine?: boolean }) =>
        patch('channel', (c) => ({
          sectChannels: c.sectChannels.map((ch) =>
            ch.id === p.channelId ? { ...ch, online_count: p.onlineCount, members: p.members } : ch,
          ),
          ...(p.mine ? { members: p.members } : {}),
        })),
    ),
    setCurrentChannel: named('channel/setCurrentChannel', (id: number | null) =>
      patch('channel', () => ({ currentChannelId: id })),
    ),
    setCurrentSectId: named('channel/setCurrentSectId', (id: number | string | null) =>
      patch('channel', () => ({ currentSectId: id })),
    ),
    setMySlot: named('channel/setMySlot', (slot: ChannelSlot | null) => patch('channel', () => ({ mySlot: slot }))),
    setMembers: named('channel/setMembers', (list: ChannelMember[]) =>
      patch('channel', (c) => ({
        members: list,
        sectChannels: c.sectChannels.map((ch) =>
          ch.id === c.currentChannelId ? { ...ch, online_count: list.length, members: list } : ch,
        ),
      })),
    ),
    setMessages: named('channel/setMessages', (list: ChannelMessage[]) => patch('channel', () => ({ messages: list }))),
    upsertMessage: named('channel/upsertMessage', (m: ChannelMessage) =>
      patch('channel', (c) => ({ messages: upsertById(c.messages, m) })),
    ),
    applyAISpeaking: named('channel/applyAISpeaking', (p: { message_id: number; audio_url: string }) =>
      patch('channel', (c) => ({ messages: setAudioUrl(c.messages, p.message_id, p.audio_url) })),
    ),
    setConnected: named('channel/setConnected', (connected: boolean) => patch('channel', () => ({ connected }))),
    setInVoice: named('channel/setInVoice', (inVoice: boolean) => patch('channel', () => ({ inVoice }))),
    setMuted: named('channel/setMuted', (p: { muted: boolean; until?: string | number | null }) =>
      patch('channel', () => ({ muted: p.muted, mutedUntil: p.muted ? (p.until ?? null) : null })),
    ),
    setSpeaking: named('channel/setSpeaking', (p: { user_id: number; speaking: boolean }) =>
      patch('channel', (c) => {
        const has = c.speakingUserIds.includes(p.user_id);
        if (p.speaking && !has) return { speakingUserIds: [...c.speakingUserIds, p.user_id] };
        if (!p.speaking && has) return { speakingUserIds: c.speakingUserIds.filter((u) => u !== p.user_id) };
        return {};
      }),
    ),
    setAudioState: named('channel/setAudioState', (p: { messageId: number | null; blocked: boolean }) =>
      patch('channel', () => ({ playingMessageId: p.messageId, audioBlocked: p.blocked })),
    ),
    setModerationNotice: named('channel/setModerationNotice', (text: string) =>
      patch('channel', () => ({ moderationNotice: text })),
    ),
    toggleDnd: named('channel/toggleDnd', (channelId: number | string) =>
      patch('channel', (c) => ({
        dndChannels: c.dndChannels.includes(channelId)
          ? c.dndChannels.filter((d) => d !== channelId)
          : [...c.dndChannels, channelId],
      })),
    ),
    setDndChannels: named('channel/setDndChannels', (list: Array<number | string>) =>
      patch('channel', () => ({ dndChannels: list })),
    ),
    setPendingInvite: named('channel/setPendingInvite', (invite: ChannelInvite | null) =>
      patch('channel', () => ({ pendingInvite: invite })),
    ),
    clearPendingInvite: named('channel/clearPendingInvite', () => patch('channel', () => ({ pendingInvite: null }))),
    resetChannel: named('channel/resetChannel', () =>
      patch('channel', (c) => ({
        ...initialChannel(),
        hallClubs: c.hallClubs,
        hallBanners: c.hallBanners,
        agentName: c.agentName,
        pendingInvite: c.pendingInvite,
        dndChannels: c.dndChannels,
      })),
    ),
  };
}
