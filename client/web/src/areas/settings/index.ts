// The settings area: the settings page, the preferences dialog and the spoken-reply switch other
// areas read.

export { isSpeechEnabled, setSpeechEnabled, SPEECH_ENABLED_KEY } from './speech';
