// The on/off switch of spoken AI replies, kept in local storage as "on" or "off". Anything but
// "off", and any storage failure, reads as on; a failed write leaves the switch as it was.
//
//   if (isSpeechEnabled()) speak(text);
//   setSpeechEnabled(false);

export const SPEECH_ENABLED_KEY = 'velq_ai_speech_enabled';

export function isSpeechEnabled(): boolean {
  try {
    return window.localStorage.getItem(SPEECH_ENABLED_KEY) !== 'off';
  } catch {
    return true;
  }
}

export function setSpeechEnabled(on: boolean): void {
  try {
    window.localStorage.setItem(SPEECH_ENABLED_KEY, on ? 'on' : 'off');
  } catch {
    // storage unavailable
  }
}
