// Records of the voice channels as the API server returns them (the fields the pages read). The
// records the page store holds are defined in its channel section and named here for short.

import type {
  ChannelKind,
  ChannelMember as Member,
  ChannelMessage,
  SectCategory as Category,
  SectChannel as Channel,
  SectInfo,
} from '../../shared/store';

export type {
  ClubBadge as Badge,
  ClubCard,
  HallBanner as Banner,
  SectCategory as Category,
  ChannelMember as Member,
  ChannelKind,
  SectChannel as Channel,
  ChannelMessage,
} from '../../shared/store';

export type PermissionKey = 'manage_info' | 'manage_roles' | 'view_logs' | 'moderate' | 'delete_channel';
export type Permissions = Partial<Record<PermissionKey, boolean>>;

export interface SectChannels {
  sect: SectInfo;
  categories: Category[];
  channels: Channel[];
  viewer: { can_manage: boolean; permissions: Permissions };
}

export interface SearchHit {
  channel: { id: number; name?: string; kind?: ChannelKind; online_count?: number; max_participants?: number };
  sect: { name?: string };
}

export interface Demand {
  id: number;
  user_id: number;
  nickname?: string;
  avatar_url?: string;
  game?: string;
  quantity_hours?: number;
  remark?: string;
  status?: string;
  created_at?: string;
}

export interface ChatPeerRecord {
  user_id: number;
  nickname?: string;
  avatar_url?: string | null;
}

export interface Candidate {
  user_id: number;
  nickname?: string;
  avatar_url?: string;
  match_level?: string;
  unmatched_conditions?: string[];
  price_stones?: number;
  price_unit?: string;
  rating?: number;
  chat_peer?: ChatPeerRecord;
}

export interface Role {
  id: number;
  name?: string;
  description?: string;
  member_count?: number;
  assignable?: boolean;
}

export interface LogEntry {
  id: number;
  operator_name?: string;
  action_text?: string;
  created_at?: string;
}

export interface Ban {
  user_id: number;
  nickname?: string;
  permanent?: boolean;
  expires_at?: string;
}

/** Events of the channel socket. */
export type ChannelEvent =
  | { type: 'joined'; slot?: number; members?: Member[]; channel?: Channel }
  | { type: 'presence'; members?: Member[] }
  | { type: 'message'; message?: ChannelMessage }
  | { type: 'demand_created' }
  | { type: 'speaking'; user_id?: number; speaking?: boolean }
  | { type: 'muted'; user_id?: number; muted?: boolean; until?: string | number; reason?: string }
  | { type: 'kicked' | 'banned' | 'error'; detail?: unknown }
  | { type: 'ai_speaking'; message_id?: number; audio_url?: string }
  | { type: 'channel_updated' | 'channel_closed' };
