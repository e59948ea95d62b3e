// The game area: the AI-partner session (the game choice and the mode switch over the store's
// `game` section, `useGameSession`), its service in slot `gameMonitor` (detection, the game-state
// config, the game monitor), the monitor's pure rules and the voice-pack switch of the mode.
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
export { GAME_LOCKED, setCompanionTab, useGameSession, type GameSession, type GameSessionView } from './session';
export { VoicePackPanel } from './VoicePackPanel';
