// The application-wide speech entries: synthesis and recognition on the road the tts and stt
// tasks resolve to.

import { asrRecognize } from '../../generated/commands';
import { apiRequest } from '../../shared/http';
import { apiUrl } from '../../shared/session/origin';
import { jsonHeaders } from '../../shared/session/storage';
import { resolve, withKey } from './config';
import { providerSpeech, providerTranscribe } from './provider';

export interface SynthesisResult {
  success: boolean;
  audio_base64?: string | null;
  duration?: number | null;
  error?: string | null;
}

/** Speaks the text; an own-key source speaks with its own voice, whatever the caller asked. */
export async function synthesize(
  text: string,
  opts: { voice?: string; speed?: number } = {},
): Promise<SynthesisResult> {
  const route = resolve('tts');
  if (route.mode === 'byok') {
    const r = await withKey(route);
    const audio = await providerSpeech(r, { text, voice: r.source.voice, speed: opts.speed });
    return { success: true, audio_base64: audio, duration: null };
  }
  const body: Record<string, unknown> = { text };
  if (opts.voice !== undefined) body['voice'] = opts.voice;
  if (opts.speed !== undefined) body['speed'] = opts.speed;
  return apiRequest<SynthesisResult>(
    apiUrl('/api/v1/tts/synthesize'),
    { method: 'POST', headers: jsonHeaders(), body: JSON.stringify(body) },
    '语音合成失败',
  );
}

/** The text of a WAV recording. */
export async function recognize(audio: Uint8Array): Promise<string> {
  const route = resolve('stt');
  if (route.mode === 'byok') return providerTranscribe(await withKey(route), audio);
  return asrRecognize(audio);
}
