// The marketplace area: the partner and order client with the order vocabulary and rules, the
// partner market page, the partner widgets, the place-order dialog and the profile lookup the
// shell's openings use. Other areas import from here only.

export * from './types';
export * from './rules';
export * as marketApi from './api';
export { makeRequestId, openExternal, openOrderVoice, safeExternalUrl } from './links';
