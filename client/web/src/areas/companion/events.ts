// The AI partner area's own page events.
declare module '../../shared/events' {
  interface PageEventMap {
    /** A persona was created or saved in the editor: the persona cards reload. */
    'companion-personas-changed': void;
  }
}
export {};
