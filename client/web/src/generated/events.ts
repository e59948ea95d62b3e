// The back-end events the pages receive as "velq-event", generated from the event list
// (client/src/app_hub.hpp) by velq_gen_commands. Do not edit: change the list and run
// `cmake --build --preset dev --target regen_commands_ts`; a ctest fails when this file is stale.

export interface GsiKdaUpdate {
  kills: number;
  deaths: number;
  round_kills: number;
  kill_count: number;
}

export interface GsiStatusChanged {
  running: boolean;
  port: number;
}

export interface ModelDownloadProgress {
  name: string;
  status: string;
  file: string | null;
  current: number | null;
  total: number | null;
  percentage: number | null;
  message: string | null;
}

/** Each event's data by name; an event without data arrives as its name alone. */
export interface AppEvents {
  GsiKdaUpdate: GsiKdaUpdate;
  GsiStatusChanged: GsiStatusChanged;
  DebugLog: string;
  DebugPollMode: boolean;
  PollDataUpdated: undefined;
  AgentCreated: string;
  AgentUpdated: string;
  AgentDeleted: string;
  RoomChanged: string;
  ModelDownloadProgress: ModelDownloadProgress;
  CloseConfirmRequested: undefined;
  ProfileRequested: undefined;
}

export type AppEventName = keyof AppEvents;
