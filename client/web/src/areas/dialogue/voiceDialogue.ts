// The voice dialogue: microphone frames → voice activity → utterances → recognition → the grammar
// → wake-ups, dismissals, commands and looks, with spoken replies, barge-in, echo suppression and
// a quiet period. Frames come from a `FrameSource`, so the whole machine runs without a browser.
//
//   const d = voiceDialogue({ source: microphoneSource, ...defaults });
//   d.update({ enabled: true, wakeWord: persona.name, onCommand: (t) => sendChat(t) });
//   d.subscribe((s) => render(s.voiceState, s.heardText, s.error));

import { choosePhrase, classifyUtterance, isEcho, replyAlternatives, type Utterance, type VoiceState } from './grammar';
import { getCallSettings, onCallSettingsChange, updateCallSettings } from './settings';
import { VoiceActivityDetector, frameLevel } from './vad';
import { encodeWav } from './wav';

export const FRAME_SAMPLES = 512;
export const FRAME_MS = 32;
export const PRE_ROLL_FRAMES = Math.max(1, Math.round(600 / FRAME_MS));
export const MAX_UTTERANCE_FRAMES = Math.round(20_000 / FRAME_MS);
export const MIN_UTTERANCE_SAMPLES = 1600;
export const QUIET_CHECK_MS = 1000;
export const BARGE_IN_LIMIT = 3;
export const BARGE_IN_WINDOW_MS = 1200;
export const SPOKEN_MEMORY = 8;

export const MIC_FAILED = '麦克风访问失败';
export const BARGE_IN_DISABLED = '打断太频繁，已自动关闭「允许打断」改为半双工（可在 AI 设置里重新打开）';
export const ASR_MODEL_MISSING = '语音识别模型未下载，唤醒词与语音输入暂不可用';
export const ASR_MODEL_REASON = '唤醒词与语音输入需要语音识别模型';
export const ASR_FAILED = '语音识别失败，请重试或改用文字输入';

/** A stream of mono 16 kHz frames of 512 samples. `start` rejects when the microphone is refused. */
export interface FrameSource {
  start(onFrame: (frame: Float32Array) => void): Promise<void>;
  stop(): void;
}

export interface SpeechHandle {
  finished: Promise<void>;
  stop: () => void;
}

export interface SpeakRequest {
  text: string;
  key: string;
  source: 'proactive';
  voiceId?: string | null;
  onError?: (text: string) => void;
}

export interface DialogueDeps {
  source: () => FrameSource;
  recognize: (wav: Uint8Array) => Promise<string>;
  checkAsrModel: () => Promise<{ ready: boolean; error?: string }>;
  requestModelDownload: (kind: 'asr', reason: string) => void;
  speak: (req: SpeakRequest) => SpeechHandle;
  prewarm: (text: string, voiceId?: string | null) => Promise<void> | void;
  currentSpeechKey: () => string | null;
  now?: () => number;
  random?: () => number;
}

export interface DialogueOptions {
  /** The persona's display name: the wake word while the settings give none. */
  wakeWord: string;
  enabled: boolean;
  onCommand?: (text: string) => unknown;
  onInterrupt?: () => void;
  onWakeDetected?: () => unknown;
  onDismiss?: () => void;
  onVisionCommand?: (text: string) => unknown;
  voiceId?: string | null;
  speakReplies?: boolean;
  onBargeInDisabled?: (text: string) => void;
}

export interface DialogueSnapshot {
  voiceState: VoiceState;
  heardText: string;
  error: string | null;
  lastUtterance: Utterance | null;
}

export interface VoiceDialogue {
  update(options: DialogueOptions): void;
  setSpeaking(speaking: boolean): void;
  reportSpoken(text: string): void;
  snapshot(): DialogueSnapshot;
  subscribe(listener: (s: DialogueSnapshot) => void): () => void;
  dispose(): void;
}

export function voiceDialogue(deps: DialogueDeps): VoiceDialogue {
  const now = deps.now ?? (() => Date.now());
  const random = deps.random ?? Math.random;
  let opts: DialogueOptions = { wakeWord: '', enabled: false };
  let snap: DialogueSnapshot = { voiceState: 'idle', heardText: '', error: null, lastUtterance: null };
  const listeners = new Set<(s: DialogueSnapshot) => void>();

  let running = false;
  let session = 0; // raised by every start and stop: late microphone answers are dropped
  let source: FrameSource | null = null;
  let detector: VoiceActivityDetector | null = null;
  let quietTimer: ReturnType<typeof setInterval> | null = null;
  let preRoll: Float32Array[] = [];
  let capture: Float32Array[] | null = null;
  let utteranceStart = 0;
  let recognition = 0;
  let handlerGen = 0;
  let replyGen = 0;
  let replyCounter = 0;
  let ownReply = false;
  let awake = false;
  let heardAt: number | null = null;
  let lastSpeakEnd: number | null = null;
  let bargeIns: number[] = [];
  const spoken: string[] = [];
  let prewarmed = '';
  let offSettings: (() => void) | null = null;

  const set = (patch: Partial<DialogueSnapshot>) => {
    const next = { ...snap, ...patch };
    if ((Object.keys(patch) as Array<keyof DialogueSnapshot>).every((k) => next[k] === snap[k])) return;
    snap = next;
    for (const l of [...listeners]) l(snap);
  };
  const setState = (voiceState: VoiceState) => set({ voiceState });
  const remember = (text: string) => {
    spoken.push(text);
    if (spoken.length > SPOKEN_MEMORY) spoken.shift();
  };

  function prewarmReplies(): void {
    if (!running || opts.speakReplies === false) return;
    const c = getCallSettings();
    const alts = [...new Set([...replyAlternatives(c.wakeReply), ...replyAlternatives(c.sleepReply)])];
    const sig = `${opts.voiceId ?? ''}\n${alts.join('\n')}`;
    if (sig === prewarmed) return;
    prewarmed = sig;
    for (const a of alts) {
      try {
        void Promise.resolve(deps.prewarm(a, opts.voiceId ?? null)).catch(() => {});
      } catch {
        // pre-synthesis is only a head start
      }
    }
  }

  function start(): void {
    running = true;
    const mine = ++session;
    detector = new VoiceActivityDetector();
    preRoll = [];
    capture = null;
    const s = deps.source();
    source = s;
    s.start((frame) => {
      if (running && session === mine) onFrame(frame);
    }).catch((e: unknown) => {
      if (session !== mine) return;
      set({ error: e instanceof Error && e.message ? e.message : MIC_FAILED });
    });
    quietTimer = setInterval(quietCheck, QUIET_CHECK_MS);
    // Edited wake and sleep replies are prepared again while the dialogue runs.
    offSettings = onCallSettingsChange(prewarmReplies);
    prewarmReplies();
  }

  function stop(): void {
    running = false;
    session += 1;
    recognition += 1;
    handlerGen += 1;
    replyGen += 1;
    ownReply = false;
    if (quietTimer !== null) clearInterval(quietTimer);
    quietTimer = null;
    capture = null;
    preRoll = [];
    awake = false;
    detector = null;
    prewarmed = '';
    offSettings?.();
    offSettings = null;
    try {
      source?.stop();
    } catch {
      // the microphone is gone already
    }
    source = null;
    setState('idle');
  }

  function onFrame(frame: Float32Array): void {
    const d = detector;
    if (!d) return;
    const t = now();
    preRoll.push(frame);
    if (preRoll.length > PRE_ROLL_FRAMES) preRoll.shift();
    const step = d.push(t, frameLevel(frame));
    if (step.start && snap.voiceState !== 'exiting' && acceptStart(t)) {
      capture = [...preRoll];
    } else if (capture) {
      capture.push(frame);
    }
    if (capture && (step.end || capture.length >= MAX_UTTERANCE_FRAMES)) {
      const frames = capture;
      capture = null;
      finish(frames, utteranceStart);
    }
  }

  function acceptStart(t: number): boolean {
    const busy = snap.voiceState === 'thinking' || snap.voiceState === 'speaking';
    if (busy && (!getCallSettings().allowBargeIn || ownReply)) return false;
    utteranceStart = t;
    if (!busy) return true;
    opts.onInterrupt?.();
    awake = true;
    heardAt = t;
    setState('listening');
    bargeIns = [...bargeIns.filter((b) => t - b < BARGE_IN_WINDOW_MS), t];
    if (bargeIns.length >= BARGE_IN_LIMIT) {
      bargeIns = [];
      updateCallSettings({ allowBargeIn: false });
      set({ error: BARGE_IN_DISABLED });
      opts.onBargeInDisabled?.(BARGE_IN_DISABLED);
    }
    return true;
  }

  function finish(frames: Float32Array[], startedAt: number): void {
    const total = frames.reduce((n, f) => n + f.length, 0);
    if (total < MIN_UTTERANCE_SAMPLES) return;
    const samples = new Float32Array(total);
    let at = 0;
    for (const f of frames) {
      samples.set(f, at);
      at += f.length;
    }
    const mine = ++recognition;
    let wav: Uint8Array;
    try {
      wav = encodeWav(samples);
    } catch {
      return;
    }
    deps.recognize(wav).then(
      (text) => {
        if (mine === recognition && running) heard(typeof text === 'string' ? text : '', startedAt);
      },
      async () => {
        if (mine !== recognition || !running) return;
        const m = await deps.checkAsrModel().catch(() => ({ ready: true, error: 'check failed' }));
        if (mine !== recognition || !running) return;
        if (!m.error && m.ready === false) {
          set({ error: ASR_MODEL_MISSING });
          deps.requestModelDownload('asr', ASR_MODEL_REASON);
        } else set({ error: ASR_FAILED });
      },
    );
  }

  function heard(raw: string, startedAt: number): void {
    const text = raw.trim();
    if (!text) return;
    const c = getCallSettings();
    if (lastSpeakEnd !== null && startedAt >= lastSpeakEnd && startedAt - lastSpeakEnd < c.echoGuardMs) return;
    if (isEcho(text, spoken)) return;
    const state = snap.voiceState === 'exiting' ? 'idle' : snap.voiceState;
    const r = classifyUtterance(text, state, c.wakeWord || opts.wakeWord, c.sleepWords);
    if (r.kind === 'ignore') return;
    heardAt = now();
    set({ lastUtterance: r });
    if (r.kind === 'sleep') {
      opts.onDismiss?.();
      awake = false;
      if (snap.voiceState === 'speaking' || snap.voiceState === 'thinking') {
        opts.onInterrupt?.();
        setState('exiting');
      } else setState('idle');
      speakReply('sleep');
      return;
    }
    set({ heardText: r.text, voiceState: 'thinking' });
    awake = true;
    if (r.kind === 'wake') {
      speakReply('wake');
      runHandler(() => opts.onWakeDetected?.());
    } else if (r.kind === 'vision') {
      const fn = opts.onVisionCommand ?? opts.onCommand;
      runHandler(() => fn?.(r.text));
    } else {
      runHandler(() => opts.onCommand?.(r.text));
    }
  }

  function runHandler(fn: () => unknown): void {
    const mine = ++handlerGen;
    const done = () => {
      if (mine !== handlerGen || !running) return;
      if (snap.voiceState === 'thinking') setState(awake ? 'listening' : 'idle');
    };
    let result: unknown;
    try {
      result = fn();
    } catch {
      done();
      return;
    }
    Promise.resolve(result).then(done, done);
  }

  function speakReply(kind: 'wake' | 'sleep'): void {
    if (opts.speakReplies === false) return;
    const c = getCallSettings();
    const phrase = choosePhrase(kind === 'wake' ? c.wakeReply : c.sleepReply, random());
    if (phrase === null) return;
    ownReply = true;
    const mine = ++replyGen;
    remember(phrase);
    setState('speaking');
    replyCounter += 1;
    let handle: SpeechHandle;
    try {
      handle = deps.speak({
        text: phrase,
        key: `call-reply:${kind}:${replyCounter}`,
        source: 'proactive',
        voiceId: opts.voiceId ?? null,
        onError: (t) => set({ error: t }),
      });
    } catch (e) {
      set({ error: e instanceof Error ? e.message : String(e) });
      handle = { finished: Promise.resolve(), stop: () => {} };
    }
    const ended = () => {
      if (!running) return;
      lastSpeakEnd = now();
      detector?.reset();
      if (mine !== replyGen) return;
      ownReply = false;
      if (deps.currentSpeechKey() !== null) return;
      if (snap.voiceState === 'speaking' || snap.voiceState === 'exiting')
        setState(kind === 'wake' && awake ? 'listening' : 'idle');
    };
    handle.finished.then(ended, ended);
  }

  function quietCheck(): void {
    if (!running || snap.voiceState !== 'listening') return;
    const times = [heardAt, lastSpeakEnd].filter((x): x is number => x !== null);
    if (times.length === 0) return;
    const t = Math.max(...times);
    const idle = getCallSettings().idleMs;
    if (now() - t < (idle > 0 ? idle : 10_000)) return;
    heardAt = null;
    awake = false;
    setState('idle');
    speakReply('sleep');
  }

  return {
    update(next) {
      const was = opts;
      opts = { ...next };
      if (next.enabled && !running) start();
      else if (!next.enabled && running) stop();
      else if (running && (was.voiceId !== next.voiceId || was.speakReplies !== next.speakReplies)) prewarmReplies();
    },
    setSpeaking(speaking) {
      detector?.reset();
      if (speaking) {
        setState('speaking');
        return;
      }
      lastSpeakEnd = now();
      setState(awake ? 'listening' : 'idle');
    },
    reportSpoken(text) {
      if (typeof text === 'string' && text.trim()) remember(text.trim());
    },
    snapshot: () => snap,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    dispose() {
      if (running) stop();
      listeners.clear();
    },
  };
}
