// The AI partner area: the persona editor the shell opens by name, the persona data and the
// chat's vision functions.
export { PersonaEditor, type PersonaEditorProps } from './PersonaEditor';
export { CHARACTERS, characterById, characterPersona, displayName, personaText, personaVoice, PRESETS, personaById, type Character, type Preset } from './personas';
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
} from './vision';
