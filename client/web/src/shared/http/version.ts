// The client version every API request carries: the application version from the shell's version
// query, resolved once per page; "dev" outside the shell or when the query fails. The query is
// bounded in time so a hung bridge cannot hold up every request.
//
//   headers.set('X-Client-Version', await clientVersion());

import { app, inShell } from '../bridge';

export const DEV_VERSION = 'dev';
export const VERSION_QUERY_TIMEOUT_MS = 3000;

let pending: Promise<string> | null = null;

async function query(): Promise<string> {
  if (!inShell()) return DEV_VERSION;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const bounded = new Promise<string>((resolve) => {
    timer = setTimeout(() => resolve(DEV_VERSION), VERSION_QUERY_TIMEOUT_MS);
  });
  try {
    const v = await Promise.race([app.version(), bounded]);
    return typeof v === 'string' && v !== '' ? v : DEV_VERSION;
  } catch {
    return DEV_VERSION;
  } finally {
    clearTimeout(timer);
  }
}

export function clientVersion(): Promise<string> {
  pending ??= query();
  return pending;
}

/** Forgets the resolved version (tests start each case from a fresh page). */
export function resetClientVersion(): void {
  pending = null;
}
