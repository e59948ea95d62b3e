// Order recordings as evidence: the recordings calls, safe file names and the evidence controller.
export * from './api';
export { NO_SEGMENTS, RecordingEvidence, useRecordingEvidence, type RecordingEvidenceState } from './RecordingEvidence';
