// The speech area: the page's speech player, the platform voice catalogue, the clip library and
// the "语音包" tab with its clip dialog.
//
//   import { speak, stopSpeech, onSpeechState } from '../speech';
//   const h = speak({ text, key: `chat:${id}:${msgId}`, source: 'chat-reply', agentId: id, voiceId, onError: toast });

import { synthesize } from '../ai';
import { appVolume, pageStore, playTracked } from '../../shared/boot';
import { createSpeechPlayer, type SpeechPlayer } from './player';

export * from './voices';
export {
  acceptGameEvent,
  createSpeechPlayer,
  cutText,
  SPEECH_ENABLED_KEY,
  SPEECH_BLOCKED,
  SYNTHESIS_FAILED,
  type PlayerDeps,
  type SpeechHandle,
  type SpeechPlayer,
  type SpeechRequest,
  type SpeechSource,
  type SpeechState,
} from './player';
export {
  clipSize,
  clipUrl,
  deleteClip,
  listClips,
  mp3Refusal,
  saveClip,
  toggleClip,
  ttsFileName,
  type Clip,
  type ClipEvent,
} from './clips';
export { VoicePackTab, type VoicePackTabProps } from './VoicePackTab';

let player: SpeechPlayer | null = null;

/** The page's one speech player, made on first use. */
export function speechPlayer(): SpeechPlayer {
  player ??= createSpeechPlayer({
    synthesize: (text, { voice }) => synthesize(text, { voice }),
    play: (url, onRefused) => playTracked(url, onRefused),
    onGesture: (listener) => {
      const h = () => listener();
      window.addEventListener('pointerdown', h, true);
      window.addEventListener('keydown', h, true);
      return () => {
        window.removeEventListener('pointerdown', h, true);
        window.removeEventListener('keydown', h, true);
      };
    },
    volume: () => appVolume(),
    onVolume: (listener) => {
      const store = pageStore();
      if (!store) return () => {};
      return store.subscribe((s, prev) => {
        if (s.audio.volume !== prev.audio.volume) listener(s.audio.volume);
      });
    },
    now: () => Date.now(),
    storage: () => {
      try {
        return window.localStorage;
      } catch {
        return null;
      }
    },
  });
  return player;
}

export const speak: SpeechPlayer['speak'] = (r) => speechPlayer().speak(r);
export const stopSpeech: SpeechPlayer['stopSpeech'] = () => speechPlayer().stopSpeech();
export const prewarm: SpeechPlayer['prewarm'] = (t, v) => speechPlayer().prewarm(t, v);
export const speechState: SpeechPlayer['speechState'] = () => speechPlayer().speechState();
export const onSpeechState: SpeechPlayer['onSpeechState'] = (l) => speechPlayer().onSpeechState(l);
export const currentSpeechKey: SpeechPlayer['currentSpeechKey'] = () => speechPlayer().currentSpeechKey();
export const isSpeechEnabled: SpeechPlayer['isSpeechEnabled'] = () => speechPlayer().isSpeechEnabled();
export const setSpeechEnabled: SpeechPlayer['setSpeechEnabled'] = (on) => speechPlayer().setSpeechEnabled(on);
