// Sends every console line of the page to the back end's log collector (`log_to_collector`) after
// the console has printed it. Installed once by mountPage on the main and login pages only.
//
//   forwardConsole();
//   console.warn('[hotkey] …');      // printed, then { level: 'warn', message: '[hotkey] …' }

import { logToCollector } from '../../generated/commands';

export type CollectorLevel = 'info' | 'warn' | 'error';

const LEVELS = { log: 'info', info: 'info', warn: 'warn', error: 'error', debug: 'info' } as const;
type Method = keyof typeof LEVELS;

/** One argument as log text: text as it is, other values as JSON, else their plain text form. */
export function logText(value: unknown): string {
  if (typeof value === 'string') return value;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // cyclic or not serialisable: fall through to the plain form
  }
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

const INSTALLED = Symbol.for('velq.forwardConsole');

/** Wraps the five console methods; calling it again does nothing. */
export function forwardConsole(target: Console = console): void {
  const marked = target as Console & { [INSTALLED]?: boolean };
  if (marked[INSTALLED]) return;
  marked[INSTALLED] = true;
  let sending = false;
  for (const method of Object.keys(LEVELS) as Method[]) {
    const original = target[method].bind(target);
    target[method] = (...args: unknown[]) => {
      original(...args);
      // A failure inside the bridge must not log its way back in here.
      if (sending) return;
      sending = true;
      try {
        const message = args.map(logText).join(' ');
        logToCollector({ level: LEVELS[method], message }).catch(() => {});
      } catch {
        // logging never breaks the page
      } finally {
        sending = false;
      }
    };
  }
}
