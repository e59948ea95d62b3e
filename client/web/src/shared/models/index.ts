export * from './localModels';
export * from './ModelDownloadDialog';
export {
  fetchFeatureFlags,
  normalizeFlags,
  ALL_FEATURES_OFF,
  FEATURE_FLAG_NAMES,
  FEATURE_OFF_NOTICE,
  type FeatureFlags,
} from '../store/features';
