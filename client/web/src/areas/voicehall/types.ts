// Records of the voice-hall server as the pages read them.

export interface Hall {
  id: number;
  name: string;
  theme?: string;
  visibility: 'public' | 'private';
  status: string;
  online_count?: number;
  host_count?: number;
  owner_name?: string;
  access_code?: string;
  hosts?: HallHost[];
  owner_user_id?: number;
  is_owner?: boolean;
  is_member?: boolean;
  online_members?: HallMember[];
  seats?: HallSeat[];
  updated_at?: string;
}

export interface HallHost {
  id: number;
  name: string;
  persona?: string;
  personality?: string;
  voice_id?: string;
  avatar_url?: string;
}

export interface HallMember {
  user_id: number;
  name?: string;
  avatar_url?: string;
}

export interface HallSeat {
  seat_index: number;
  user_id: number;
  name?: string;
  avatar_url?: string;
  muted?: boolean;
}

export interface HallMessage {
  id: number;
  kind: string;
  content: string;
  created_at?: string;
  sender_name?: string;
  sender_avatar?: string;
  user_id?: number;
  host_id?: number;
  audio_url?: string | null;
  [key: string]: unknown;
}

export interface HostWrite {
  id?: number;
  name: string;
  persona: string;
  personality: string;
  voice_id: string;
  avatar: string;
}

export interface HallWrite {
  name: string;
  theme: string;
  visibility: 'public' | 'private';
  access_code: string;
  hosts: HostWrite[];
}

export interface ClonedVoice {
  id: number | string;
  voice_id: string;
  name: string;
}

export type HallEvent =
  | { type: 'message'; message: HallMessage }
  | { type: 'host_speaking'; message_id: number; host_id: number; audio_url: string }
  | { type: 'presence'; members: HallMember[] }
  | { type: 'seats'; seats: HallSeat[] }
  | { type: 'hall_updated' }
  | { type: 'hall_closed' }
  | { type: 'kicked' };
