// The chat stage's vision parts: the "视界" button, the panel with "看一眼", and the auto-close
// and insufficient dialogs.

import { useRef, useState } from 'react';
import { chatWithAi, loadLexicon, parseReply, type Agent } from '../ai';
import { captureForVision, type VisionSnapshot } from './chatVision';
import { getVisionSettings } from '../dialogue';
import { speak } from '../speech';
import { HttpError } from '../../shared/http';
import { useApp } from '../../shared/store';
import { LAYERS, useModal } from '../../shared/ui';
import {
  autoCloseText,
  ELSEWHERE,
  insufficientText,
  LOOK_FALLBACK_PROMPT,
  LOOK_TEXT,
  LOW_BALANCE,
  NOT_RUNNING,
  panelLine,
  VISION_PRICE,
} from './texts';
import type { VisionWatcher } from './watcher';
import './vision.css';

interface LookResult {
  text: string;
  image: string;
  promptTokens?: number;
  completionTokens?: number;
}

const message = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

export interface VisionBarProps {
  vision: VisionWatcher;
  persona: Agent;
  /** A built-in character (spoken looks use no voice of their own). */
  builtIn: boolean;
  /** The snapshot the server closed the session with, while the auto-close dialog shows. */
  autoClosed: VisionSnapshot | null;
  setAutoClosed: (s: VisionSnapshot | null) => void;
  onRecharge: () => void;
}

export function VisionBar({ vision, persona, builtIn, autoClosed, setAutoClosed, onRecharge }: VisionBarProps) {
  const showToast = useApp((s) => s.actions.ui.showToast);
  const toast = (text: string) => showToast({ message: text, type: 'error' });
  const [insufficient, setInsufficient] = useState<string | null>(null);
  const [looking, setLooking] = useState(false);
  const [look, setLook] = useState<LookResult | null>(null);
  const balance = vision.snapshot?.stone_balance;

  const toggle = async () => {
    if (vision.active) {
      try {
        await vision.stop();
      } catch (e) {
        toast(message(e, '关闭视界失败'));
      }
      return;
    }
    if (vision.byok) {
      await vision.start().catch(() => toast('开启视界失败'));
      return;
    }
    if (typeof balance === 'number' && balance < VISION_PRICE) {
      setInsufficient(insufficientText(balance));
      return;
    }
    try {
      await vision.start();
    } catch (e) {
      if (e instanceof HttpError && e.status === 402) setInsufficient(insufficientText(balance));
      else if (e instanceof HttpError && e.status === 409) toast(ELSEWHERE);
      else toast(message(e, '开启视界失败'));
    }
  };

  const lookOnce = async () => {
    if (!vision.active) {
      toast(NOT_RUNNING);
      return;
    }
    setLooking(true);
    try {
      const settings = getVisionSettings();
      const shot = await captureForVision(settings.maxEdge);
      const lex = await loadLexicon().catch(() => null);
      const prompt = settings.prompt.trim() || lex?.prompt.visionDefaultPrompt || LOOK_FALLBACK_PROMPT;
      const r = await chatWithAi(LOOK_TEXT, prompt, { images: [shot.base64], purpose: 'chat' });
      const text = parseReply(r.content, r.emotionId).text;
      const result: LookResult = { text, image: shot.base64 };
      if (r.usage) {
        result.promptTokens = r.usage.promptTokens;
        result.completionTokens = r.usage.completionTokens;
      }
      setLook(result);
      if (settings.speak && text.trim()) {
        speak({
          text,
          key: `vision:${persona.id || 'agent'}:${Date.now()}`,
          source: 'chat-reply',
          agentId: persona.id,
          voiceId: builtIn ? null : persona.voiceId || null,
          onError: toast,
        });
      }
    } catch (e) {
      if (e instanceof HttpError && e.code === 'VISION_SESSION_REQUIRED') {
        setLook(null);
        setAutoClosed(vision.snapshot ?? { active: false });
      } else toast(message(e, '看一眼失败'));
    } finally {
      setLooking(false);
    }
  };

  const title = vision.byok ? '视界 · 走你自己的 Key，不消耗灵石' : `视界 · ${VISION_PRICE} 灵石/小时`;
  const label = vision.byok ? '视界 · 自带 Key' : title;
  const snap = vision.snapshot;
  const showPanel = vision.active && (vision.byok || snap !== null);
  const tokens = (n: number | undefined) => (n === undefined ? '—' : String(n));

  return (
    <>
      <button
        type="button"
        className={`ui-btn ${vision.active ? 'ui-btn-primary' : 'ui-btn-ghost'}`}
        data-testid="vision-button"
        title={title}
        disabled={vision.busy}
        aria-pressed={vision.active}
        onClick={() => void toggle()}
      >
        {label}
      </button>
      {showPanel ? (
        <div className="vision-panel" data-testid="vision-panel">
          <strong>视界运行中</strong>
          <span className="vision-muted" data-testid="vision-usage">
            {vision.byok ? '走你自己的 Key · 不消耗灵石' : panelLine(snap!)}
          </span>
          {!vision.byok && typeof snap?.stone_balance === 'number' && snap.stone_balance < LOW_BALANCE ? (
            <span className="vision-error" role="alert">{`余额不足 ${LOW_BALANCE} 灵石，即将自动关闭`}</span>
          ) : null}
          <p data-testid="vision-look-text">{look?.text || '视界运行中 —— 点下面的「看一眼」，它会把看到的说出来。'}</p>
          {look ? (
            <>
              <img
                className="vision-thumb"
                src={`data:image/png;base64,${look.image}`}
                alt="本次发给视界的缩图"
                title="本次发给视界的缩图"
              />
              <span className="vision-muted">{`本次输入 ${tokens(look.promptTokens)} token · 输出 ${tokens(look.completionTokens)} token`}</span>
            </>
          ) : null}
          <button type="button" className="ui-btn ui-btn-ghost" disabled={looking} onClick={() => void lookOnce()}>
            {looking ? '正在看…' : '看一眼'}
          </button>
        </div>
      ) : null}
      <VisionDialog
        open={autoClosed !== null}
        title="视界已自动关闭"
        text={autoClosed ? autoCloseText(autoClosed) : ''}
        onClose={() => setAutoClosed(null)}
        onRecharge={() => {
          setAutoClosed(null);
          onRecharge();
        }}
      />
      <VisionDialog
        open={insufficient !== null}
        title="灵石不足"
        text={insufficient ?? ''}
        onClose={() => setInsufficient(null)}
        onRecharge={() => {
          setInsufficient(null);
          onRecharge();
        }}
      />
    </>
  );
}

function VisionDialog({
  open,
  title,
  text,
  onClose,
  onRecharge,
}: {
  open: boolean;
  title: string;
  text: string;
  onClose: () => void;
  onRecharge: () => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  useModal(open, box, { onEscape: onClose });
  if (!open) return null;
  return (
    <div className="ui-mask" style={{ zIndex: LAYERS.DIALOG }} onClick={onClose}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="ui-dialog"
        onClick={(e) => e.stopPropagation()}
      >
        <h3 className="ui-dialog-title">{title}</h3>
        <p>{text}</p>
        <div className="vision-dialog-actions">
          <button type="button" className="ui-btn ui-btn-ghost" onClick={onClose}>
            知道了
          </button>
          <button type="button" className="ui-btn ui-btn-primary" onClick={onRecharge}>
            去充值
          </button>
        </div>
      </div>
    </div>
  );
}
