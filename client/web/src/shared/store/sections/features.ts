// `features`: the five server feature flags, replaced as a whole.

import { named, type SectionContext } from './common';
import { ALL_FEATURES_OFF, type FeatureFlags } from '../features';

export const initialFeatures = (): FeatureFlags => ({ ...ALL_FEATURES_OFF });

export function featuresActions({ set }: SectionContext) {
  return {
    setFeatureFlags: named('features/setFeatureFlags', (flags: FeatureFlags) => set({ features: { ...flags } })),
  };
}
