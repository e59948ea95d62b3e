// Real-name verification: after login for an unverified user ("login-prompt", unless dismissed
// for this browser session) and whenever a gated call is refused ("operation-required", which
// takes precedence). Success updates the user, resolves the waiting calls and closes.

import { useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../shared/bridge';
import {
  getToken,
  IDENTITY_CANCELLED,
  identityVerify,
  saveSession,
  type VerificationHooks,
} from '../../shared/session';
import { useApp, useAppStore } from '../../shared/store';
import { LAYERS } from '../../shared/ui';
import { DialogFrame } from './DialogFrame';

export type RealNameMode = 'login-prompt' | 'operation-required';
export const IDENTITY_DISMISSED_KEY = 'velq_identity_prompt_dismissed';
export const ID_CARD_RE = /^\d{17}[\dX]$/;
export const REAL_NAME_SUCCESS = '实名认证成功 · 已解锁下单与充值；提现与接单还需完成陪玩认证与人脸核身';

export function identityPromptDismissed(): boolean {
  try {
    return sessionStorage.getItem(IDENTITY_DISMISSED_KEY) !== null;
  } catch {
    return false;
  }
}

function dismissPrompt(): void {
  try {
    sessionStorage.setItem(IDENTITY_DISMISSED_KEY, '1');
  } catch {
    // storage unavailable
  }
}

export interface RealNameDialogProps {
  mode: RealNameMode | null;
  hooks: VerificationHooks | null;
  onClose: () => void;
}

export function RealNameDialog({ mode, hooks, onClose }: RealNameDialogProps) {
  const store = useAppStore();
  const { showToast } = useApp((s) => s.actions.ui);
  const [name, setName] = useState('');
  const [idCard, setIdCard] = useState('');
  const [error, setError] = useState('');
  const [sending, setSending] = useState(false);
  const latestHooks = useRef(hooks);
  latestHooks.current = hooks;

  useEffect(() => {
    if (mode) {
      setError('');
      setSending(false);
    }
  }, [mode]);

  async function submit(): Promise<void> {
    if (sending) return;
    const realName = name.trim();
    const id = idCard.trim();
    if (realName === '') return setError('请输入姓名');
    if (!ID_CARD_RE.test(id)) return setError('请输入有效的 18 位身份证号码');
    setError('');
    setSending(true);
    try {
      const fields = await identityVerify(realName, id);
      store.getState().actions.auth.updateUser(fields ?? {});
      // The stored token, not the store's: renewal replaces it in storage only.
      const token = getToken();
      const user = store.getState().auth.user;
      if (token && user) saveSession(token, user);
      latestHooks.current?.resolve();
      setName('');
      setIdCard('');
      onClose();
      showToast({ message: REAL_NAME_SUCCESS, type: 'success' });
    } catch (e) {
      setError(errorMessage(e, '认证失败，请重试'));
      setIdCard('');
    } finally {
      setSending(false);
    }
  }

  // "Later" (login prompt) remembers the dismissal for this session; both reject a waiting call.
  function later(): void {
    if (mode === 'login-prompt') dismissPrompt();
    latestHooks.current?.reject(new Error(IDENTITY_CANCELLED));
    onClose();
  }

  return (
    <DialogFrame
      open={mode !== null}
      title="实名认证"
      onClose={later}
      layer={LAYERS.DIALOG_OVER}
      closable={!sending}
      testId="real-name"
    >
      <p className="ui-dialog-text">为保障账号安全，请填写本人姓名和身份证号码完成实名</p>
      <p className="ui-dialog-note">
        实名认证用于解锁下单与充值；提现需实名认证 + 陪玩认证 + 人脸核身，陪玩接单另需通过陪玩认证。
      </p>
      <form
        className="shell-form"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <input
          className="ui-input"
          aria-label="姓名"
          placeholder="姓名"
          maxLength={100}
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
        <input
          className="ui-input"
          aria-label="18位身份证号码"
          placeholder="18位身份证号码"
          maxLength={18}
          value={idCard}
          onChange={(e) => setIdCard(e.target.value.toUpperCase())}
        />
        {error ? (
          <p className="ui-dialog-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="ui-dialog-actions">
          <button type="button" className="ui-btn ui-btn-ghost" onClick={later} disabled={sending}>
            {mode === 'operation-required' ? '取消操作' : '稍后认证（下单 / 提现前仍需完成）'}
          </button>
          <button type="submit" className="ui-btn ui-btn-primary" disabled={sending}>
            {sending ? '认证中…' : '提交实名认证'}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
