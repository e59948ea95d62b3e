// "修改手机号": a code sent with the session token (60 s until the next), then the change; the new
// token's session is saved and signed in.

import { useEffect, useState } from 'react';
import { changePhone, getMe, getToken, saveSession, smsSend } from '../../../shared/session';
import { useApp } from '../../../shared/store';
import { isEnterSubmit } from '../../../shared/ui';
import { failureText, SubDialog } from './SubDialog';

export const SMS_COOLDOWN_S = 60;
const PHONE_INVALID = '请输入有效的 11 位手机号';

export function PhoneDialog({ onClose, onChanged }: { onClose: () => void; onChanged: () => void }) {
  const loginSuccess = useApp((s) => s.actions.auth.loginSuccess);
  const showToast = useApp((s) => s.actions.ui.showToast);
  const [phone, setPhone] = useState('');
  const [code, setCode] = useState('');
  const [sending, setSending] = useState(false);
  const [countdown, setCountdown] = useState(0);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);

  useEffect(() => {
    if (countdown <= 0) return;
    const t = setTimeout(() => setCountdown((n) => n - 1), 1000);
    return () => clearTimeout(t);
  }, [countdown]);

  const validPhone = () => /^\d{11}$/.test(phone.trim());

  const send = async () => {
    if (sending || countdown > 0) return;
    if (!validPhone()) return setResult({ ok: false, text: PHONE_INVALID });
    setSending(true);
    setResult(null);
    try {
      const reply = await smsSend(phone.trim(), '', getToken() ?? undefined);
      if (reply?.success) {
        setResult({ ok: true, text: reply.message || '验证码已发送' });
        setCountdown(SMS_COOLDOWN_S);
      } else setResult({ ok: false, text: reply?.message || '发送失败' });
    } catch (e) {
      setResult({ ok: false, text: failureText(e, '发送失败') });
    } finally {
      setSending(false);
    }
  };

  const submit = async () => {
    if (busy) return;
    if (!validPhone()) return setResult({ ok: false, text: PHONE_INVALID });
    if (code.trim().length < 4) return setResult({ ok: false, text: '请输入验证码' });
    setBusy(true);
    setResult(null);
    try {
      const { access_token } = await changePhone(phone.trim(), code.trim());
      const user = await getMe(access_token);
      saveSession(access_token, user);
      loginSuccess(access_token, user);
      setBusy(false);
      showToast({ message: '手机号修改成功', type: 'success' });
      onChanged();
      onClose();
    } catch (e) {
      setResult({ ok: false, text: failureText(e, '修改失败') });
      setBusy(false);
    }
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (isEnterSubmit(e)) {
      e.preventDefault();
      void submit();
    }
  };

  return (
    <SubDialog title="修改手机号" onClose={onClose} testId="account-phone">
      <div className="account-form">
        <input
          className="ui-input"
          inputMode="numeric"
          maxLength={11}
          placeholder="新手机号"
          aria-label="新手机号"
          value={phone}
          onChange={(e) => setPhone(e.target.value)}
          onKeyDown={onKey}
        />
        <div className="account-code">
          <input
            className="ui-input"
            inputMode="numeric"
            maxLength={6}
            placeholder="验证码"
            aria-label="验证码"
            value={code}
            onChange={(e) => setCode(e.target.value)}
            onKeyDown={onKey}
          />
          <button
            type="button"
            className="ui-btn ui-btn-ghost"
            disabled={sending || countdown > 0}
            onClick={() => void send()}
          >
            {sending ? '发送中...' : countdown > 0 ? `${countdown}s` : '发送验证码'}
          </button>
        </div>
        {result ? (
          <div className={result.ok ? 'settings-ok' : 'ui-dialog-error'} role={result.ok ? 'status' : 'alert'}>
            {result.text}
          </div>
        ) : null}
        <button type="button" className="ui-btn ui-btn-primary" disabled={busy} onClick={() => void submit()}>
          {busy ? '修改中...' : '修改手机号'}
        </button>
      </div>
    </SubDialog>
  );
}
