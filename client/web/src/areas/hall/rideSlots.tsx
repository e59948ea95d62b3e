// The hall's places the ride area fills: the "顺风单" tab (assemblies and the ride wall), its count,
// and the quick-order cards of the random tab. Until the ride area registers its parts the places
// show nothing and the wall counts 0; the order center's page loads the ride parts first.
//
//   setHallRideParts({ RideTail, QuickHallCards, wallCount });

import type { ComponentType } from 'react';

export interface RideTailProps {
  /** After an acceptance: the hall recounts its tabs. */
  onChanged?: () => void;
}

export interface QuickHallCardsProps {
  /** Whether the cards are shown (page 1 of the random tab); loading goes on either way. */
  show: boolean;
  /** The number of open requests after every load. */
  onCount?: (n: number) => void;
}

export interface HallRideParts {
  RideTail: ComponentType<RideTailProps>;
  QuickHallCards: ComponentType<QuickHallCardsProps>;
  /** The tab count of the ride wall. */
  wallCount(): Promise<number>;
}

const parts: Partial<HallRideParts> = {};

export function setHallRideParts(next: Partial<HallRideParts>): void {
  Object.assign(parts, next);
}

export function RideTail(props: RideTailProps) {
  const Part = parts.RideTail;
  return Part ? <Part {...props} /> : null;
}

export function QuickHallCards(props: QuickHallCardsProps) {
  const Part = parts.QuickHallCards;
  return Part ? <Part {...props} /> : null;
}

export function wallCount(): Promise<number> {
  return parts.wallCount ? parts.wallCount() : Promise.resolve(0);
}
