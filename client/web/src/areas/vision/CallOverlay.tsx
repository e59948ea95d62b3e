// The call overlay: the voice dialogue of the chat stage shown full-window as a phone call. The
// answer time is set when the dialogue first leaves "idle"; before it two rings pulse round the
// avatar. Escape hangs up; focus starts on "挂断".

import { useEffect, useRef, useState } from 'react';
import { LAYERS, useModal } from '../../shared/ui';
import { callStatus, type CallState } from './texts';

export interface CallOverlayProps {
  open: boolean;
  avatar?: string | undefined;
  name: string;
  relation: string;
  state: CallState;
  say: string;
  muted: boolean;
  speaker: boolean;
  onMute: () => void;
  onSpeaker: () => void;
  onHangUp: () => void;
  /** Why the call cannot hear (a refused microphone), shown at once. */
  error?: string | undefined;
}

export function CallOverlay(p: CallOverlayProps) {
  const box = useRef<HTMLDivElement>(null);
  const hangUp = useRef<HTMLButtonElement>(null);
  const [answeredAt, setAnsweredAt] = useState(0);
  const [now, setNow] = useState(() => Date.now());
  useModal(p.open, box, { onEscape: p.onHangUp, initialFocus: hangUp });

  useEffect(() => {
    if (!p.open) setAnsweredAt(0);
    else if (p.state !== 'idle') setAnsweredAt((t) => t || Date.now());
  }, [p.open, p.state]);

  useEffect(() => {
    if (!p.open) return;
    setNow(Date.now());
    const t = setInterval(() => setNow(Date.now()), 500);
    return () => clearInterval(t);
  }, [p.open]);

  if (!p.open) return null;
  const status = callStatus({ muted: p.muted, answeredAt, now, state: p.state });
  return (
    <div className="vision-call" style={{ zIndex: LAYERS.DIALOG }}>
      <div ref={box} role="dialog" aria-modal="true" aria-label={`与 ${p.name} 通话`} className="vision-call-box">
        <div className={`vision-call-avatar${answeredAt ? '' : ' is-ringing'}`}>
          {answeredAt ? null : (
            <>
              <span className="vision-ring" aria-hidden="true" />
              <span className="vision-ring is-late" aria-hidden="true" />
            </>
          )}
          {p.avatar ? (
            <img src={p.avatar} alt="" />
          ) : (
            <span className="vision-call-initial">{Array.from(p.name)[0] ?? 'A'}</span>
          )}
        </div>
        <h2>{p.name}</h2>
        <span className="vision-muted">{p.relation}</span>
        <p className="vision-call-status" data-testid="call-status" aria-live="polite">
          {status}
        </p>
        {p.error ? (
          <p className="vision-call-error" role="alert" data-testid="call-error">
            {p.error}
          </p>
        ) : null}
        <p className="vision-call-say" data-testid="call-say">
          {p.state === 'thinking' || p.state === 'speaking' ? p.say : ''}
        </p>
        <div className="vision-call-actions">
          <button
            type="button"
            className={`vision-call-btn${p.muted ? ' is-on' : ''}`}
            title={p.muted ? '取消静音' : '静音'}
            aria-pressed={p.muted}
            onClick={p.onMute}
          >
            <i className={`fas ${p.muted ? 'fa-microphone-slash' : 'fa-microphone'}`} aria-hidden="true" />
            <span>静音</span>
          </button>
          <button ref={hangUp} type="button" className="vision-call-btn is-hangup" title="挂断" onClick={p.onHangUp}>
            <i className="fas fa-phone-slash" aria-hidden="true" />
            <span>挂断</span>
          </button>
          <button
            type="button"
            className={`vision-call-btn${p.speaker ? ' is-on' : ''}`}
            title="免提（关闭后通话中不再外放 AI 声音）"
            aria-pressed={p.speaker}
            onClick={p.onSpeaker}
          >
            <i className="fas fa-volume-high" aria-hidden="true" />
            <span>免提</span>
          </button>
        </div>
      </div>
    </div>
  );
}
