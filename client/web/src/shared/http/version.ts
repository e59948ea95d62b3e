// The client version every API request carries, resolved once per page: inside the shell, the
// application version from the shell's version query; when that query is refused (a window that
// may not ask it), fails or outlasts its bound, the application version the pages were
// built with (the same context/app.json the program compiles in), so no request from the app goes
// out without its version. Outside the shell (a plain browser) it is "dev".
//
//   headers.set('X-Client-Version', await clientVersion());

import { version as builtVersion } from '../../../context/app.json';
import { app, inShell } from '../bridge';

export const DEV_VERSION = 'dev';
export const VERSION_QUERY_TIMEOUT_MS = 3000;
export const BUILT_VERSION: string = builtVersion;

let pending: Promise<string> | null = null;

async function query(): Promise<string> {
  if (!inShell()) return DEV_VERSION;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const bounded = new Promise<string>((resolve) => {
    timer = setTimeout(() => resolve(BUILT_VERSION), VERSION_QUERY_TIMEOUT_MS);
  });
  try {
    const v = await Promise.race([app.version(), bounded]);
    return typeof v === 'string' && v !== '' ? v : BUILT_VERSION;
  } catch {
    return BUILT_VERSION;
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
