// The AI roads of the pages: model sources per task, the road decision, the provider client for
// the user's own keys, the key store, and the application-wide speech entries.
export * from './catalogue';
export {
  CONFIG_KEY,
  INCOMPLETE_SOURCE,
  addSource,
  getConfig,
  removeSource,
  resolve,
  setActive,
  subscribe,
  withKey,
  type ModelRoute,
  type ModelSource,
  type ModelSourceConfig,
} from './config';
export { KEY_STORE_UNAVAILABLE, MEMORY_ONLY_NOTE, keyNote, keyStoreMode, keyStoreNote, onKeyStoreMode, type KeyStoreMode } from './keyStore';
export {
  isLoopbackUrl,
  keyMayGoTo,
  providerChat,
  providerSpeech,
  providerTranscribe,
  testConnection,
  testSpeech,
  type ByokRoute,
  type ChatMessage,
  type ContentPart,
  type TestResult,
} from './provider';
export { recognize, synthesize, type SynthesisResult } from './speech';
export { normalizeScene, type GameScene } from './scene';
export * from '../../shared/models';
