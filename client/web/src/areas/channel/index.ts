// The voice channels: the channel client (REST, socket, visit), the AI voice player, the section
// page, the management page and the demand board. Other areas import from here only.

export * as channelApi from './api';
export { channelSocket, createChannelSocket, type ChannelSocket } from './socket';
export { createVisit, type Visit } from './visit';
export { createAiPlayer, type AiPlayer } from './aiPlayer';
export type * from './types';

declare module '../../platform/services' {
  interface ServiceSlots {
    channelInvite: 'signedIn';
  }
}

declare module '../../platform/routes' {
  interface PageRoutes {
    channel: NoParams;
  }
}
