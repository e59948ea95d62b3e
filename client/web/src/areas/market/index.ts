// The marketplace area: the partner and order client with the order vocabulary and rules, the
// partner market page, the partner widgets, the place-order dialog and the profile lookup the
// shell's openings use. Other areas import from here only.

export * from './types';
export * from './rules';
export * as marketApi from './api';
export { makeRequestId, openExternal, openOrderVoice, safeExternalUrl } from './links';

declare module '../../platform/services' {
  interface ServiceSlots {
    partnerProfile: 'signedIn';
  }
}

export {
  LevelBadge,
  UnreadBadge,
  SectMemberCard,
  GenderChooser,
  GameIcon,
  FeatureFlagsProvider,
  useFeatureFlags,
  presenceOf,
  levelInfo,
  gameIconOf,
  LEVELS,
  MARKET_GAMES,
} from './widgets';
export { SamplePlayer, sampleFor } from './samplePlayer';
export { kCount } from './profileRules';
export { SamplePlayerProvider, SampleButton, useSamplePlayer } from './player';
export { MarketGrid, type MarketGridProps } from './MarketGrid';
export { PlaceOrderDialog, type PlaceOrderProps } from './PlaceOrderDialog';
export { ProfileView, type ProfileViewProps, type OrderChoice } from './ProfileView';
