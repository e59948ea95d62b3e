// The home area: the home page and the newcomer offers.

import type { NoParams } from '../../platform';

export { announcementDate, cardPicture } from './rules';

declare module '../../platform/routes' {
  interface PageRoutes {
    overview: NoParams;
    newcomer: NoParams;
  }
}
