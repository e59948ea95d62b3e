// Placeholder of the login window until its forms are built: continues with a stored session, or
// offers an SMS login that saves the session and hands over to the main window.
import { useEffect, useState, type FormEvent } from 'react';
import { app, invoke } from '../shared/bridge';
import { errorText, getMe, loadSession, saveSession, smsCheck } from '../shared/session';

export function LoginRoot() {
  const [loading, setLoading] = useState(true);
  const [version, setVersion] = useState('');
  const [phone, setPhone] = useState('');
  const [code, setCode] = useState('');
  const [error, setError] = useState('');
  const [submitting, setSubmitting] = useState(false);

  useEffect(() => {
    app.version().then(setVersion, () => {});
    if (loadSession()) {
      invoke('login_success').catch(() => {});
      return;
    }
    setLoading(false);
    invoke('show_login_window').catch(() => {});
  }, []);

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (submitting) return;
    setError('');
    setSubmitting(true);
    try {
      const reply = await smsCheck(phone.trim(), code.trim());
      if (!reply.success || !reply.access_token) {
        setError(reply.message || '登录失败');
        return;
      }
      const user = await getMe(reply.access_token);
      saveSession(reply.access_token, user);
      await invoke('login_success').catch(() => {});
    } catch (err) {
      setError(errorText(err, '登录失败，请稍后重试'));
    } finally {
      setSubmitting(false);
    }
  }

  if (loading) return <div id="login-root">加载中…</div>;
  return (
    <div id="login-root">
      <h1>Brelmond电竞</h1>
      <form onSubmit={submit}>
        <input aria-label="手机号" placeholder="请输入手机号" maxLength={11} value={phone} onChange={(e) => setPhone(e.target.value)} />
        <input aria-label="验证码" placeholder="请输入验证码" maxLength={6} value={code} onChange={(e) => setCode(e.target.value)} />
        <button type="submit" disabled={submitting}>
          {submitting ? '登录中…' : '登录'}
        </button>
      </form>
      <p role="alert">{error}</p>
      <p data-testid="version">{version ? `当前版本 v${version}` : ''}</p>
    </div>
  );
}
