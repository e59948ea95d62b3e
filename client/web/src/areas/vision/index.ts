// The vision area: the vision session query and screenshots of the chat, the vision watcher,
// button, panel and dialogs of the chat stage, the call overlay, and the in-game commentary engine
// (the AI partner area's "commentary" service runs it with the active persona).
export {
  captureForVision,
  getVisionSession,
  isVisionActive,
  isVisionRequired,
  rememberVisionActive,
  retryWithoutVision,
  withScreenshot,
  VISION_CAPTURE_FAILED,
  type Screenshot,
  type VisionSnapshot,
} from './chatVision';
export { createCommentary, type Commentary, type CommentaryReply, type GsiKda } from './commentary';
export { backoffMs, createVisionWatcher, useVisionWatcher, type VisionWatcher, type WatcherView } from './watcher';
export { startVisionSession, stopVisionSession } from './session';
export { VisionBar, type VisionBarProps } from './VisionBar';
export { CallOverlay, type CallOverlayProps } from './CallOverlay';
export { autoCloseText, callStatus, durationText, hms, insufficientText } from './texts';
