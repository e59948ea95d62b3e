// "修改密码": the new password twice, checked against the policy; a returned token replaces the
// stored one.

import { useState } from 'react';
import { changePassword, saveToken } from '../../../shared/session';
import { isEnterSubmit } from '../../../shared/ui';
import { passwordError } from './rules';
import { failureText, SubDialog } from './SubDialog';

export function PasswordDialog({ onClose }: { onClose: () => void }) {
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);

  const submit = async () => {
    if (busy) return;
    const error = passwordError(password, confirm);
    if (error) return setResult({ ok: false, text: error });
    setBusy(true);
    setResult(null);
    try {
      const reply = await changePassword(password);
      if (reply?.access_token) saveToken(reply.access_token);
      setPassword('');
      setConfirm('');
      setResult({ ok: true, text: reply?.message || '密码已修改' });
    } catch (e) {
      setResult({ ok: false, text: failureText(e, '设置失败') });
    } finally {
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
    <SubDialog title="修改密码" onClose={onClose} testId="account-password">
      <div className="account-form">
        <input
          className="ui-input"
          type="password"
          autoComplete="new-password"
          placeholder="新密码（8位以上，含字母数字）"
          aria-label="新密码"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          onKeyDown={onKey}
        />
        <input
          className="ui-input"
          type="password"
          autoComplete="new-password"
          placeholder="确认新密码"
          aria-label="确认新密码"
          value={confirm}
          onChange={(e) => setConfirm(e.target.value)}
          onKeyDown={onKey}
        />
        {result ? (
          <div className={result.ok ? 'settings-ok' : 'ui-dialog-error'} role={result.ok ? 'status' : 'alert'}>
            {result.text}
          </div>
        ) : null}
        <button type="button" className="ui-btn ui-btn-primary" disabled={busy} onClick={() => void submit()}>
          {busy ? '修改中...' : '修改密码'}
        </button>
      </div>
    </SubDialog>
  );
}
