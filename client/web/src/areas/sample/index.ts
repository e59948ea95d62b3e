// The sample area: the smallest complete area, present only in test builds. It has one page with
// typed parameters, one page event, one service and one fake API route, and touches nothing
// outside this folder but its page-table line; the tests open it to prove the page platform.

/** Parameters of the sample page. */
export interface SampleParams {
  note?: string;
}

/** Asks for the sample page with a note; the sample service opens it. */
export const SAMPLE_OPEN = 'sample-open';

/** Session storage key where the service leaves its count of openings when the session ends. */
export const SAMPLE_CLEANUP_KEY = 'velq_sample_cleanup';

declare module '../../shared/events' {
  interface PageEventMap {
    'sample-open': { note: string };
  }
}

declare module '../../platform/services' {
  interface ServiceSlots {
    sampleOpener: 'signedIn';
  }
}

declare module '../../platform/routes' {
  interface PageRoutes {
    sample: SampleParams;
  }
}
