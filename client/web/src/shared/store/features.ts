// Server feature flags: five switches, all off until fetched; an area whose flag is off answers
// FEATURE_OFF_NOTICE.
//
//   if (!featureEnabled('voiceHall', flags)) showToast(FEATURE_OFF_NOTICE);
//   store.getState().actions.features.setFeatureFlags(await fetchFeatureFlags());

import { apiRequest } from '../http';
import { apiUrl, jsonHeaders } from '../session';

export const FEATURE_FLAG_NAMES = ['channel', 'trial', 'sect', 'arbitration', 'voice_hall'] as const;
export type FeatureFlagName = (typeof FEATURE_FLAG_NAMES)[number];
export type FeatureFlags = Record<FeatureFlagName, boolean>;

export const ALL_FEATURES_OFF: Readonly<FeatureFlags> = Object.freeze({
  channel: false,
  trial: false,
  sect: false,
  arbitration: false,
  voice_hall: false,
});
export const ALL_FEATURES_ON: Readonly<FeatureFlags> = Object.freeze({
  channel: true,
  trial: true,
  sect: true,
  arbitration: true,
  voice_hall: true,
});

export const FEATURE_OFF_NOTICE = '功能升级中，请稍后再试';

export const AREA_FLAG: Readonly<Record<string, FeatureFlagName>> = Object.freeze({
  voiceHall: 'voice_hall',
  channel: 'channel',
  sect: 'sect',
  arbitration: 'arbitration',
});

export function featureEnabled(area: string, flags: FeatureFlags): boolean {
  const flag = AREA_FLAG[area];
  return flag === undefined ? true : flags[flag];
}

/** The five flags exactly when the server sent all five as booleans; otherwise all off. */
export function normalizeFlags(raw: unknown): FeatureFlags {
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) return { ...ALL_FEATURES_OFF };
  const r = raw as Record<string, unknown>;
  if (!FEATURE_FLAG_NAMES.every((n) => typeof r[n] === 'boolean')) return { ...ALL_FEATURES_OFF };
  return Object.fromEntries(FEATURE_FLAG_NAMES.map((n) => [n, r[n] as boolean])) as FeatureFlags;
}

export async function fetchFeatureFlags(): Promise<FeatureFlags> {
  try {
    return normalizeFlags(await apiRequest(apiUrl('/api/v1/features'), { headers: jsonHeaders() }, '获取功能开关失败'));
  } catch {
    return { ...ALL_FEATURES_OFF };
  }
}
