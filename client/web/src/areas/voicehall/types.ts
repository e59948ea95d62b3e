// Records of the voice-hall server as the pages read them. The records the page store holds are
// defined in its voiceHall section and named here.

import type { HallMember, HallMessage, HallSeat } from '../../shared/store';

export type { HallDetail as Hall, HallHost, HallMember, HallMessage, HallSeat } from '../../shared/store';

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
