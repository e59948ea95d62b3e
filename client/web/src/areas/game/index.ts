// The game area: the game monitor (service `gameMonitor`), its pure rules, the voice-pack switch
// of the AI-partner mode and the AI partner page frame that holds the game parts.
export * from './rules';
export {
  createGameMonitor,
  playerName,
  LOL_CLIENT_MISSING,
  GSI_CFG_FAILED,
  GSI_START_FAILED,
  OCR_MODEL_MISSING,
  OCR_PRECHECK_FAILED,
  GSI_PORT,
  type GameMonitor,
  type GsiUpdate,
  type MonitorDeps,
} from './monitor';
export { switchVoicePack } from './mode';
export { VoicePackPanel } from './VoicePackPanel';
