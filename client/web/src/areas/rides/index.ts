// Ride orders, quick orders and the order wizard: the ride and quick-order clients, the
// customer's "我的顺风单", the hall's ride wall with assemblies and its quick-order cards, and
// the quick-order resume bar. Other areas import from here only.

export * as rideApi from './rides';
export * as quickApi from './quick';
export { RIDE_TIERS, tierOptions, rideErrorText, type RideRequest, type Assembly } from './rides';
export { quickErrorText, type QuickOrderRequest } from './quick';
export { createQuickLifecycle, type QuickLifecycle } from './lifecycle';
export { MyRides, type MyRidesProps } from './MyRides';
export { RideTail, wallCount, type RideTailProps } from './RideTail';
export { QuickHallCards, type QuickHallCardsProps } from './QuickHallCards';
export { ResumeBar, ResumeDialog, type ResumeBarProps, type ResumeDialogProps } from './ResumeBar';
export { Wizard, type WizardProps } from './Wizard';

declare module '../../platform/routes' {
  interface PageRoutes {
    quick: NoParams;
    'rides-probe': NoParams;
  }
}
