// The sect area: the sect client, the sect records, labels and helpers the partner cards and
// profiles share, and the sect widgets. Other areas import from here only.

export * from './model';
export * as sectApi from './api';
export { SectNameBadge, SectBadgeImage } from './widgets';

declare module '../../platform/routes' {
  interface PageRoutes {
    sect: NoParams;
  }
}
