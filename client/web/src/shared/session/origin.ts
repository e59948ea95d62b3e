// The API origin: the built-in default (a setting), or an override from the back end's
// `velq_server_url` when it names an https origin on the allow-list. Lookups never wait: calls
// made before the override arrives use the default.
//
//   void resolveOriginOverride();            // page start, before the first render
//   fetch(apiUrl('/api/v1/features'));

import { settings } from '../../config/settings';
import { velqServerUrl } from '../../generated/commands';

/** The origin of an acceptable candidate (any path dropped), or null. */
export function validateOrigin(candidate: string, allowList: readonly string[] = settings.apiOrigins): string | null {
  let url: URL;
  try {
    url = new URL(candidate.trim());
  } catch {
    return null;
  }
  if (url.protocol !== 'https:') return null;
  if (url.username !== '' || url.password !== '' || url.search !== '' || url.hash !== '') return null;
  // A bare "?" or "#" leaves search/hash empty but still is a query or fragment.
  if (/[?#]/.test(candidate.trim().slice(url.protocol.length + 2))) return null;
  const allowed = allowList.map((o) => {
    try {
      return new URL(o).origin;
    } catch {
      return o;
    }
  });
  return allowed.includes(url.origin) ? url.origin : null;
}

let override: string | null = null;
let lookup: Promise<void> | null = null;

/** Asks the back end once per page for an override origin; later calls join the first. */
export function resolveOriginOverride(): Promise<void> {
  lookup ??= (async () => {
    try {
      const value: unknown = await velqServerUrl();
      if (typeof value === 'string') override = validateOrigin(value);
    } catch {
      /* the default stays in force */
    }
  })();
  return lookup;
}

export function apiOrigin(): string {
  return override ?? validateOrigin(settings.apiOrigin) ?? settings.apiOrigin.replace(/\/+$/, '');
}

export function apiUrl(path: string): string {
  return apiOrigin() + path;
}

/** The WebSocket address of a path: the API origin with its leading "http" replaced by "ws". */
export function wsUrl(path: string): string {
  return apiOrigin().replace(/^http/, 'ws') + path;
}

/** Forgets the override and the lookup (tests start each case from a fresh page). */
export function resetOriginOverride(): void {
  override = null;
  lookup = null;
}
