// The home area: the home page and the newcomer offers.

export { announcementDate, cardPicture } from './rules';

declare module '../../platform/routes' {
  interface PageRoutes {
    overview: NoParams;
    newcomer: NoParams;
  }
}
