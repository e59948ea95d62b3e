// The voice halls: the hall client (session, host speech queue, voice mode), its REST and
// voice-clone calls, and the page.

export { hall, createHallClient, type HallClient, type HostAudioState } from './client';
export * as hallApi from './api';
export { publicVoices, myVoices, uploadVoiceSample, deleteVoiceSample, type CloneServer } from './api';
export type * from './types';

declare module '../../platform/routes' {
  interface PageRoutes {
    voiceHall: NoParams;
  }
}
