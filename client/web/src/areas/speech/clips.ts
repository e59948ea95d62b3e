// The local clip library (kill and death clips kept by the back end's clip store) and the checks
// and names of clips added from a file or from synthesis.

import * as cmd from '../../generated/commands';
import type { AudioFile } from '../../generated/commands';
import { playTracked, stopAllTracked } from '../../shared/boot';

export type Clip = AudioFile;
export type ClipEvent = 'kill' | 'death';

export const MAX_CLIP_BYTES = 20 * 1024 * 1024;
export const MAX_CLIP_MB = 20;
export const MAX_TTS_TEXT = 500;
const SLICE = 32_768;

export const listClips = (): Promise<Clip[]> => cmd.listAudioFiles();
export const toggleClip = (id: number, enabled: boolean) => cmd.toggleAudioFile({ id, enabled });
export const deleteClip = (id: number) => cmd.deleteAudioFile({ id });
export const clipUrl = (id: number): Promise<string> => cmd.playAudioFile({ id });

export function saveClip(filename: string, dataBase64: string, game = 'other', gameevent = 'other'): Promise<string> {
  return cmd.saveAudioFile({ filename, dataBase64, game, gameevent });
}

/** The file's refusal text, or null when it is an MP3 within 20 MiB. */
export function mp3Refusal(file: { name: string; type: string; size: number }): string | null {
  const typeOk = file.type === '' || file.type === 'audio/mpeg' || file.type === 'audio/mp3';
  if (!file.name.toLowerCase().endsWith('.mp3') || !typeOk) return `格式不支持：${file.name}，请选择 MP3 文件`;
  if (file.size > MAX_CLIP_BYTES) return `${file.name} 超过 ${MAX_CLIP_MB} MB 限制`;
  return null;
}

const UNSAFE = /[\s/\\:*?"<>|]/g;

/** "tts_" + the cleaned text's first 12 characters (or "tts") + "_" + milliseconds + ".mp3". */
export function ttsFileName(text: string, ms: number): string {
  const stem = Array.from(text.replace(UNSAFE, '')).slice(0, 12).join('') || 'tts';
  return `tts_${stem}_${ms}.mp3`;
}

/** Base64 of the bytes, encoded in 32 768-byte slices (no call-stack limit on large files). */
export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += SLICE) {
    binary += String.fromCharCode(...bytes.subarray(i, i + SLICE));
  }
  return btoa(binary);
}

export function fromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

/** B under 1024, else KB or MB with one decimal. */
export function clipSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

/** Stops the page's clips and plays the URL once it proves playable; false when it cannot play. */
export async function playIfPlayable(url: string): Promise<boolean> {
  stopAllTracked();
  const probe = new Audio();
  const ok = await new Promise<boolean>((resolve) => {
    probe.addEventListener('canplay', () => resolve(true), { once: true });
    probe.addEventListener('error', () => resolve(false), { once: true });
    probe.src = url;
    probe.load();
  });
  probe.removeAttribute('src');
  if (ok) playTracked(url);
  return ok;
}
