// The voice-activity detector: an adaptive noise level, a threshold of max(noise × factor, floor),
// and speech that starts after `minSpeechMs` above it and ends after `minSilenceMs` below it.
//
//   const vad = new VoiceActivityDetector();
//   const { start, end } = vad.push(now, frameLevel(samples));

export interface DetectorOptions {
  factor: number;
  floor: number;
  windowMs: number;
  minSpeechMs: number;
  minSilenceMs: number;
  adaptRate: number;
}

export interface DetectorStep {
  level: number;
  threshold: number;
  start: boolean;
  end: boolean;
}

export const DETECTOR_DEFAULTS: Readonly<DetectorOptions> = Object.freeze({
  factor: 2.4,
  floor: 0.018,
  windowMs: 128,
  minSpeechMs: 200,
  minSilenceMs: 500,
  adaptRate: 0.06,
});

const ZERO_ALLOWED: ReadonlySet<keyof DetectorOptions> = new Set(['floor', 'minSpeechMs', 'minSilenceMs', 'adaptRate']);

function option(k: keyof DetectorOptions, v: unknown): number {
  if (typeof v !== 'number' || !Number.isFinite(v) || v < 0 || (v === 0 && !ZERO_ALLOWED.has(k)))
    return DETECTOR_DEFAULTS[k];
  return v;
}

export class VoiceActivityDetector {
  readonly options: DetectorOptions;
  noise = 0;
  initialised = false;
  inSpeech = false;
  speechMs = 0;
  silenceMs = 0;
  lastLevel = 0;
  lastTime: number | null = null;

  constructor(opts: Partial<Record<keyof DetectorOptions, unknown>> = {}) {
    const o = {} as DetectorOptions;
    for (const k of Object.keys(DETECTOR_DEFAULTS) as Array<keyof DetectorOptions>) o[k] = option(k, opts[k]);
    this.options = o;
  }

  push(time: number, level: number): DetectorStep {
    const o = this.options;
    const lv = Number.isFinite(level) && level >= 0 ? level : 0;
    let step = o.windowMs;
    if (this.lastTime !== null && Number.isFinite(time) && time > this.lastTime)
      step = Math.min(time - this.lastTime, 4 * o.windowMs);
    if (Number.isFinite(time)) this.lastTime = time;
    this.lastLevel = lv;
    const threshold = Math.max(this.noise * o.factor, o.floor);
    const out: DetectorStep = { level: lv, threshold, start: false, end: false };
    if (!this.initialised) {
      this.initialised = true;
      this.noise = lv;
      return out;
    }
    if (this.inSpeech) {
      if (lv > threshold) this.silenceMs = 0;
      else {
        this.silenceMs += step;
        if (this.silenceMs >= o.minSilenceMs) {
          this.inSpeech = false;
          this.speechMs = 0;
          out.end = true;
        }
      }
    } else if (lv > threshold) {
      this.speechMs += step;
      if (this.speechMs >= o.minSpeechMs) {
        this.inSpeech = true;
        this.silenceMs = 0;
        out.start = true;
      }
    } else {
      this.speechMs = 0;
      if (o.adaptRate > 0) this.noise = this.noise * (1 - o.adaptRate) + lv * o.adaptRate;
    }
    return out;
  }

  reset(): void {
    this.noise = 0;
    this.initialised = false;
    this.inSpeech = false;
    this.speechMs = 0;
    this.silenceMs = 0;
    this.lastLevel = 0;
    this.lastTime = null;
  }
}

/** The root mean square of a frame's samples. */
export function frameLevel(samples: ArrayLike<number>): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) {
    const v = samples[i] ?? 0;
    sum += v * v;
  }
  return Math.sqrt(sum / samples.length);
}
