// The vision area: the vision watcher, button, panel and dialogs of the chat stage, the call
// overlay, and the in-game commentary engine (its root wiring is the "commentary" service).
export { backoffMs, createVisionWatcher, useVisionWatcher, type VisionWatcher, type WatcherView } from './watcher';
export { startVisionSession, stopVisionSession } from './session';
export { VisionBar, type VisionBarProps } from './VisionBar';
export { CallOverlay, type CallOverlayProps } from './CallOverlay';
export { autoCloseText, callStatus, durationText, hms, insufficientText } from './texts';
