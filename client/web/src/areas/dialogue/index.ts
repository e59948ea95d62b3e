// Voice dialogue with the AI partner and the model settings dialog.
import './events';

export { OPEN_MODEL_SETTINGS } from './events';
export { encodeWav, SAMPLE_RATE } from './wav';
export { VoiceActivityDetector, DETECTOR_DEFAULTS, frameLevel, type DetectorOptions, type DetectorStep } from './vad';
export {
  choosePhrase,
  classifyUtterance,
  normalizeText,
  type Utterance,
  type UtteranceKind,
  type VoiceState,
} from './grammar';
export {
  DIALOG_SETTINGS_KEY,
  MAX_EVENT_INTERVAL_MS,
  MAX_MAX_EDGE,
  MIN_IDLE_MS,
  getCallSettings,
  getVisionSettings,
  updateCallSettings,
  updateVisionSettings,
  type CallSettings,
  type VisionSettings,
} from './settings';
export {
  voiceDialogue,
  type DialogueDeps,
  type DialogueOptions,
  type DialogueSnapshot,
  type FrameSource,
  type VoiceDialogue,
} from './voiceDialogue';
export { microphoneSource } from './microphone';
export { useVoiceDialogue, type DialoguePlayer, type VoiceDialogueHook } from './useVoiceDialogue';
export { ModelSettingsDialog, type ModelSettingsDialogProps } from './ModelSettingsDialog';
