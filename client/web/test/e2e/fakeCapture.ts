// Chromium's fake capture device fed a looping tone-burst WAV: 0.8 s of silence, a 0.9 s
// voice-like burst, 1.4 s of silence, so one burst ≈ one utterance every 3 s.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { encodeWav } from '../../src/areas/dialogue/wav';
import { closeBrowser, launchBrowser } from './harness';

function toneBursts(): Uint8Array {
  const rate = 16000;
  const part = (s: number) => Math.round(s * rate);
  const samples = new Float32Array(part(0.8) + part(0.9) + part(1.4));
  for (let i = 0; i < part(0.9); i++) {
    const t = i / rate;
    samples[part(0.8) + i] =
      (0.45 *
        (0.6 + 0.4 * Math.sin(2 * Math.PI * 4 * t)) *
        (Math.sin(2 * Math.PI * 220 * t) + 0.5 * Math.sin(2 * Math.PI * 470 * t))) /
      1.5;
  }
  return encodeWav(samples);
}

/** Restarts the shared browser with its microphone playing the tone bursts. */
export async function launchWithToneBursts(): Promise<void> {
  const dir = mkdtempSync(join(tmpdir(), 'velq-capture-'));
  const wav = join(dir, 'bursts.wav');
  writeFileSync(wav, toneBursts());
  await closeBrowser();
  await launchBrowser(['--use-fake-device-for-media-stream', `--use-file-for-fake-audio-capture=${wav}`]);
}
