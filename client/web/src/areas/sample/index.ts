// The sample area: the smallest complete area, present only in test builds. It has one page with
// typed parameters, one page event, one service and one fake API route, and touches nothing
// outside this folder but its page-table line; the tests open it to prove the page platform.

/** Parameters of the sample page. */
export interface SampleParams {
  note?: string;
}

/** Sent by the sample page, counted by the sample service. */
export const SAMPLE_PING = 'sample-ping';

/** The stored count the service leaves behind when the session ends. */
export const SAMPLE_CLEANUP_KEY = 'velq_sample_cleanup';

declare module '../../shared/events' {
  interface PageEventMap {
    'sample-ping': { count: number };
  }
}

declare module '../../main/shell/services' {
  interface ServiceSlots {
    samplePulse: 'signedIn';
  }
}
