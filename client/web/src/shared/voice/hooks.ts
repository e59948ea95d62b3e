// React hooks over the channel microphone and the push-to-talk recorder.
//
//   const mic = useChannelMic({ getSlot: () => ownSlot, onError: notice, sendAudio, sendJson });
//   const ptt = usePushToTalk({ onText: send, onError: notice, recognize });
//   <button disabled={!ptt.available} onPointerDown={ptt.start} onPointerUp={ptt.stop}>…</button>

import { useEffect, useRef, useState } from 'react';
import { inShell } from '../bridge';
import { emit } from '../events';
import { checkAsrModel } from '../models';
import {
  captureExists,
  createChannelMic,
  createPushToTalk,
  type ChannelMic,
  type ChannelMicDeps,
  type ChannelMicSnapshot,
  type PushToTalk,
  type PushToTalkState,
} from './microphones';

export const PTT_MODEL_REASON = '按住说话需要语音识别模型';

export interface ChannelMicHook extends ChannelMicSnapshot {
  start(): Promise<boolean>;
  stop(): void;
  setMuted(muted: boolean): void;
}

/** The channel microphone of a page; unmounting stops it. The deps are read at call time. */
export function useChannelMic(deps: ChannelMicDeps): ChannelMicHook {
  const latest = useRef(deps);
  latest.current = deps;
  const mic = useRef<ChannelMic | null>(null);
  mic.current ??= createChannelMic({
    getSlot: () => latest.current.getSlot(),
    onError: (t) => latest.current.onError?.(t),
    sendAudio: (b) => latest.current.sendAudio(b),
    sendJson: (m) => latest.current.sendJson(m),
    ...(deps.capture ? { capture: deps.capture } : {}),
  });
  const m = mic.current;
  const [snap, setSnap] = useState<ChannelMicSnapshot>(m.snapshot());
  useEffect(() => {
    const off = m.listen(setSnap);
    return () => {
      off();
      m.stop();
    };
  }, [m]);
  return { ...snap, start: () => m.start(), stop: () => m.stop(), setMuted: (v) => m.setMuted(v) };
}

export interface PushToTalkOptions {
  onText(text: string): void;
  onError(text: string): void;
  recognize(wav: Uint8Array): Promise<string>;
}

export interface PushToTalkHook {
  state: PushToTalkState;
  available: boolean;
  start(): void;
  stop(): void;
}

/** Push-to-talk: available with a microphone inside the desktop shell; asks the model state on mount. */
export function usePushToTalk(opts: PushToTalkOptions): PushToTalkHook {
  const latest = useRef(opts);
  latest.current = opts;
  const [state, setState] = useState<PushToTalkState>('idle');
  const [available] = useState(() => captureExists() && inShell());
  const rec = useRef<PushToTalk | null>(null);
  useEffect(() => {
    const r = createPushToTalk({
      onText: (t) => latest.current.onText(t),
      onError: (t) => latest.current.onError(t),
      recognize: (w) => latest.current.recognize(w),
      checkModel: checkAsrModel,
      requestModel: () => emit('velq-model-download-request', { kind: 'asr', reason: PTT_MODEL_REASON }),
      onState: setState,
    });
    rec.current = r;
    if (available) void r.checkModel();
    return () => {
      r.dispose();
      rec.current = null;
    };
  }, [available]);
  return { state, available, start: () => void rec.current?.start(), stop: () => rec.current?.stop() };
}
