// The partner-work area: the partner center page, the order pieces both sides embed (timer,
// time pill, free order, review, party chip), order recording with its queue and notice, the
// transcript monitors and the recordings section. Other areas import from here only.

export { ServiceTimePill, ServiceTimerPanel, FreeOrderDialog, ReviewDialog, PartyChip } from './OrderParts';
export type {
  ServiceTimePillProps,
  ServiceTimerPanelProps,
  FreeOrderDialogProps,
  ReviewDialogProps,
  PartyChipProps,
} from './OrderParts';
export * from './timer';
export {
  RecordingsSection,
  RecordingCard,
  useEvidenceTargets,
  type RecordingsSectionProps,
  type RecordingsGate,
  type ArbitrationCaseTarget,
} from './recordings/RecordingsSection';
export { segmentPlayer, createSegmentPlayer, type SegmentPlayer, type PlayerState } from './recordings/player';
export { retention } from './recordings/rules';
export {
  startOrderRecording,
  flushRecordingQueue,
  type RecordingHandle,
  type RecordingOptions,
} from './recording/recorder';
export { useOrderRecordingController, RecordingNotice, recordingChannel } from './recording/OrderRecorder';
export { createSegmenter } from './transcript/segmenter';
export {
  startTranscriptMonitor,
  startExternalTranscriptMonitor,
  flushTranscriptQueue,
  type TranscriptRecord,
} from './transcript/monitor';
export { setOnlineStatus, closeTrial } from './api';
export { PartnerWorkbench, PartnerHero, OnboardingTab, TrialRequestDialog } from './Workbench';
export { PartnerOrdersTab, PartnerOrderList, PartnerOrderCard } from './PartnerOrders';
