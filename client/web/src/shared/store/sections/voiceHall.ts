// `voiceHall`: the hall lists, the hall on screen with its messages, members and seats, and the
// playback state of its spoken messages.

import { named, setAudioUrl, upsertById, type SectionContext } from './common';

/** A hall of the hall list or of "my halls". */
export interface HallSummary {
  id: number | string;
  name?: string;
  [key: string]: unknown;
}

// The records of the hall on screen are the fields the pages read of what the voice-hall server
// sends; the voice-hall area uses these definitions for its client too.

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
  /** 1..8 */
  seat_index: number;
  user_id: number;
  name?: string;
  avatar_url?: string;
  muted?: boolean;
}

/** The hall on screen as the server describes it. */
export interface HallDetail {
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

export interface VoiceHallState {
  summaries: HallSummary[];
  myHalls: HallSummary[];
  detail: HallDetail | null;
  messages: HallMessage[];
  onlineMembers: HallMember[];
  seats: HallSeat[];
  currentHallId: number | string | null;
  connected: boolean;
  speakingHostId: number | string | null;
  playingMessageId: number | null;
  audioBlocked: boolean;
}

export const initialVoiceHall = (): VoiceHallState => ({
  summaries: [],
  myHalls: [],
  detail: null,
  messages: [],
  onlineMembers: [],
  seats: [],
  currentHallId: null,
  connected: false,
  speakingHostId: null,
  playingMessageId: null,
  audioBlocked: false,
});

export function voiceHallActions({ patch }: SectionContext) {
  return {
    setSummaries: named('voiceHall/setSummaries', (list: HallSummary[]) =>
      patch('voiceHall', () => ({ summaries: list })),
    ),
    setMyHalls: named('voiceHall/setMyHalls', (list: HallSummary[]) => patch('voiceHall', () => ({ myHalls: list }))),
    setDetail: named('voiceHall/setDetail', (detail: HallDetail | null) => patch('voiceHall', () => ({ detail }))),
    setCurrentHallId: named('voiceHall/setCurrentHallId', (id: number | string | null) =>
      patch('voiceHall', () => ({ currentHallId: id })),
    ),
    setMessages: named('voiceHall/setMessages', (list: HallMessage[]) =>
      patch('voiceHall', () => ({ messages: list })),
    ),
    upsertMessage: named('voiceHall/upsertMessage', (m: HallMessage) =>
      patch('voiceHall', (h) => ({ messages: upsertById(h.messages, m) })),
    ),
    applyHostSpeaking: named('voiceHall/applyHostSpeaking', (p: { message_id: number; audio_url: string }) =>
      patch('voiceHall', (h) => ({ messages: setAudioUrl(h.messages, p.message_id, p.audio_url) })),
    ),
    setOnlineMembers: named('voiceHall/setOnlineMembers', (list: HallMember[]) =>
      patch('voiceHall', () => ({ onlineMembers: list })),
    ),
    setSeats: named('voiceHall/setSeats', (list: HallSeat[]) => patch('voiceHall', () => ({ seats: list }))),
    setConnected: named('voiceHall/setConnected', (connected: boolean) => patch('voiceHall', () => ({ connected }))),
    setAudioState: named(
      'voiceHall/setAudioState',
      (p: { messageId: number | null; hostId: number | string | null; blocked: boolean }) =>
        patch('voiceHall', () => ({
          playingMessageId: p.messageId,
          speakingHostId: p.hostId,
          audioBlocked: p.blocked,
        })),
    ),
    resetHall: named('voiceHall/resetHall', () =>
      patch('voiceHall', (h) => ({ ...initialVoiceHall(), summaries: h.summaries, myHalls: h.myHalls })),
    ),
  };
}
