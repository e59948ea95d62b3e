// The settings area: the settings page and the preferences dialog. The spoken-reply switch it
// shows belongs to the speech area.

import type { NoParams } from '../../platform';
export {};

declare module '../../platform/routes' {
  interface PageRoutes {
    settings: NoParams;
  }
}
