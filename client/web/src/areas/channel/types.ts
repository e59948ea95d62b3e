// Records of the voice channels as the API server returns them (the fields the pages read).

export interface Badge {
  key?: string;
  name?: string;
}

export interface ClubCard {
  sect_id: number;
  name?: string;
  cover_url?: string;
  badge_url?: string;
  category?: string;
  badges?: Badge[];
  leader_name?: string;
  description?: string;
  online_count?: number;
}

export interface Banner {
  sect_id: number;
  name?: string;
  image_url?: string;
}

export interface Category {
  id: number;
  name?: string;
}

export interface Member {
  user_id: number;
  nickname?: string;
  avatar_url?: string;
  slot?: number;
  muted?: boolean;
  is_partner?: boolean;
  is_ai_agent?: boolean;
}

export type ChannelKind = 'voice' | 'text';

export interface Channel {
  id: number;
  sect_id?: number;
  name?: string;
  kind?: ChannelKind;
  category_id?: number;
  max_participants?: number;
  online_count?: number;
  members?: Member[];
  cover_url?: string;
  avatar_url?: string;
  description?: string;
}

export type PermissionKey = 'manage_info' | 'manage_roles' | 'view_logs' | 'moderate' | 'delete_channel';
export type Permissions = Partial<Record<PermissionKey, boolean>>;

export interface SectChannels {
  sect: { sect_id: number; name?: string; level?: number | string; badge_url?: string };
  categories: Category[];
  channels: Channel[];
  viewer: { can_manage: boolean; permissions: Permissions };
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
