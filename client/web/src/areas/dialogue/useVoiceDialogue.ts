// The voice dialogue bound to a component: the microphone, the speech player and the recogniser
// of this page, started while `enabled` and torn down on unmount.
//
//   const v = useVoiceDialogue({ wakeWord: agent.name, enabled: voiceOn && !muted, onCommand: sendChat });
//   v.voiceState; v.heardText; v.error; v.setSpeaking(playing); v.reportSpoken(reply);

import { useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { recognize } from '../ai';
import { checkAsrModel, requestModelDownload } from '../../shared/models';
import { currentSpeechKey, prewarm, speak } from '../speech';
import { microphoneSource } from './microphone';
import {
  voiceDialogue,
  type DialogueDeps,
  type DialogueOptions,
  type DialogueSnapshot,
  type VoiceDialogue,
} from './voiceDialogue';

export interface VoiceDialogueHook extends DialogueSnapshot {
  setSpeaking: (speaking: boolean) => void;
  reportSpoken: (text: string) => void;
}

/** The speech player the replies go to; without `prewarm` the replies are not pre-synthesised. */
export type DialoguePlayer = Pick<DialogueDeps, 'speak' | 'currentSpeechKey'> & Partial<Pick<DialogueDeps, 'prewarm'>>;

const OWN_PLAYER: DialoguePlayer = { speak, prewarm: (text, voice) => prewarm(text, voice), currentSpeechKey };

export function createPageDialogue(player: DialoguePlayer = OWN_PLAYER): VoiceDialogue {
  return voiceDialogue({
    source: microphoneSource,
    recognize,
    checkAsrModel,
    requestModelDownload: (kind, reason) => requestModelDownload(kind, reason),
    speak: player.speak,
    prewarm: player.prewarm ?? (() => {}),
    currentSpeechKey: player.currentSpeechKey,
  });
}

/** `player` is read once, when the component mounts. */
export function useVoiceDialogue(options: DialogueOptions, player?: DialoguePlayer): VoiceDialogueHook {
  const ref = useRef<VoiceDialogue | null>(null);
  if (ref.current === null) ref.current = createPageDialogue(player);
  const d = ref.current;
  const snap = useSyncExternalStore(d.subscribe, d.snapshot, d.snapshot);
  const latest = useRef(options);
  latest.current = options;

  // Handlers are read through `latest`, so a new closure per render restarts nothing.
  const { wakeWord, enabled, voiceId, speakReplies } = options;
  const hasVision = options.onVisionCommand !== undefined;
  useEffect(() => {
    d.update({
      wakeWord,
      enabled,
      voiceId,
      speakReplies,
      onCommand: (t) => latest.current.onCommand?.(t),
      onInterrupt: () => latest.current.onInterrupt?.(),
      onWakeDetected: () => latest.current.onWakeDetected?.(),
      onDismiss: () => latest.current.onDismiss?.(),
      onVisionCommand: hasVision ? (t) => (latest.current.onVisionCommand ?? latest.current.onCommand)?.(t) : undefined,
      onBargeInDisabled: (t) => latest.current.onBargeInDisabled?.(t),
    });
  }, [d, wakeWord, enabled, voiceId, speakReplies, hasVision]);
  useEffect(() => () => d.dispose(), [d]);

  return useMemo(() => ({ ...snap, setSpeaking: d.setSpeaking, reportSpoken: d.reportSpoken }), [snap, d]);
}
