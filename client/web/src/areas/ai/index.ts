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
export {
  KEY_STORE_UNAVAILABLE,
  MEMORY_ONLY_NOTE,
  keyNote,
  keyStoreMode,
  keyStoreNote,
  onKeyStoreMode,
  probeKeyStore,
  type KeyStoreMode,
} from './keyStore';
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
export { EMOTION_IDS, eventEmotion, isEmotionId, parseReply, type ParsedReply } from './reply';
export {
  LEXICON_KEY,
  bannedWordsIn,
  buildBattlePrompt,
  loadLexicon,
  validateLexicon,
  type LengthStyle,
  type Lexicon,
  type LexiconGame,
} from './lexicon';
export {
  callLlm,
  chatWithAi,
  fetchChatQuota,
  isChatQuota,
  isQuotaError,
  quotaState,
  trimHistory,
  type CallOptions,
  type ChatQuota,
  type LlmResult,
  type QuotaState,
  type Turn,
} from './llm';
export { PLAYTIME_KEY, playtimePromptLine, readPlaytime, samplePlaytime, type PlaytimeRecord } from './playtime';
export {
  ACTIVE_AGENT_KEY,
  clearMessages,
  createAgent,
  deleteAgent,
  getActiveAgent,
  getActiveAgentId,
  listAgents,
  loadHistory,
  loadMessages,
  petEmotion,
  petGameEvent,
  petVoiceState,
  saveMessage,
  setActiveAgentId,
  updateAgent,
  type Agent,
  type AgentFields,
  type PetVoiceState,
  type StoredMessage,
} from './agents';

declare module '../../platform/routes' {
  interface PageRoutes {
    'ai-probe': NoParams;
  }
}
