// The settings area: the settings page and the preferences dialog. The spoken-reply switch it
// shows belongs to the speech area.

export {};

declare module '../../platform/routes' {
  interface PageRoutes {
    settings: NoParams;
  }
}
