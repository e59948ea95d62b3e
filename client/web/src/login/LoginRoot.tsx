// The login window: continues with a stored session once the server has not refused it; otherwise
// SMS login, password login,
// registration and password reset. Sending a code, password login and registration pass the
// captcha popup first; a login saves the session and hands over to the back end with
// `login_success`, which closes this window and opens the main window.

import * as cmd from '../generated/commands';
import { useCallback, useEffect, useRef, useState, type FormEvent, type MouseEvent } from 'react';
import { app, opener } from '../shared/bridge';
import { useLatest } from '../shared/load';
import {
  errorText,
  getMe,
  passwordLogin,
  registerAccount,
  resetPassword,
  restoreStoredSession,
  saveSession,
  smsCheck,
  smsSend,
  withCaptchaCode,
  withUserDefaults,
  type User,
} from '../shared/session';
import { settings } from '../config/settings';
import { CAPTCHA_ELEMENT_ID, CAPTCHA_LOADING, CAPTCHA_TRIGGER_ID, startCaptcha } from './captcha';
import {
  AGREEMENT_REQUIRED,
  CODE_MAX,
  codeError,
  externalUrlError,
  PASSWORD_MAX,
  passwordPolicyError,
  PHONE_MAX,
  phoneError,
} from './policy';
import './login.css';

export type LoginMode = 'sms-login' | 'password-login' | 'register' | 'reset-password';
type CaptchaAction = 'send-code' | 'password-login' | 'register';
type FieldKey = 'phone' | 'code' | 'password' | 'newPassword';

export const REMEMBER_PHONE_KEY = 'velq_login_remember_phone';
export const CODE_COUNTDOWN_S = 60;
export const LOGIN_TOAST_MS = 2200;
const BRAND = 'Brelmond电竞';

function readRemembered(): string | null {
  try {
    return localStorage.getItem(REMEMBER_PHONE_KEY);
  } catch {
    return null;
  }
}

function writeRemembered(phone: string | null): void {
  try {
    if (phone === null) localStorage.removeItem(REMEMBER_PHONE_KEY);
    else localStorage.setItem(REMEMBER_PHONE_KEY, phone);
  } catch {
    // storage unavailable: nothing is remembered
  }
}

function provisionalUser(phone: string): User {
  return withUserDefaults({ id: 0, phone, created_at: '', updated_at: '' });
}

/** Saves the session with the server's user (or a provisional one) and hands over. */
async function completeLogin(token: string, phone: string): Promise<void> {
  let user: User;
  try {
    user = await getMe(token);
  } catch {
    user = provisionalUser(phone);
  }
  saveSession(token, user);
  await cmd.loginSuccess().catch(() => {});
}

const NO_DRAG = 'button, a, input, label, [data-no-drag]';

export function LoginRoot() {
  const remembered = useRef(readRemembered());
  const [loading, setLoading] = useState(true);
  const [version, setVersion] = useState('');
  const [mode, setMode] = useState<LoginMode>('sms-login');
  const [phone, setPhone] = useState(remembered.current ?? '');
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const [newPassword, setNewPassword] = useState('');
  const [showPassword, setShowPassword] = useState(false);
  const [rememberMe, setRememberMe] = useState(remembered.current !== null);
  const [agreed, setAgreed] = useState(true);
  const [agreementMark, setAgreementMark] = useState(false);
  const [fieldErrors, setFieldErrors] = useState<Partial<Record<FieldKey, string>>>({});
  const [errorLine, setErrorLine] = useState('');
  const [toast, setToast] = useState('');
  const [countdown, setCountdown] = useState(0);
  const [sending, setSending] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [captchaReady, setCaptchaReady] = useState(false);
  const [shaking, setShaking] = useState(false);

  const pending = useRef<CaptchaAction | null>(null);
  const form = useRef({ phone, code, password, newPassword });
  form.current = { phone, code, password, newPassword };

  // Restart the shake animation even when it is already running.
  const shake = useCallback(() => {
    setShaking(false);
    requestAnimationFrame(() => setShaking(true));
  }, []);

  const showToast = useCallback((text: string) => setToast(text), []);
  useEffect(() => {
    if (!toast) return;
    const t = setTimeout(() => setToast(''), LOGIN_TOAST_MS);
    return () => clearTimeout(t);
  }, [toast]);

  useEffect(() => {
    if (countdown <= 0) return;
    const t = setTimeout(() => setCountdown((n) => n - 1), 1000);
    return () => clearTimeout(t);
  }, [countdown]);

  // Page start: the version line, then the stored session is put to the server before the main
  // window opens with it. A refused token (401) leaves no session and shows the form; when the
  // server cannot be reached the stored session stands, as the main window's own restore keeps it.
  const restores = useLatest<Awaited<ReturnType<typeof restoreStoredSession>>>();
  useEffect(() => {
    app.version().then(
      (v) => setVersion(v),
      () => {},
    );
    void restores.run(restoreStoredSession, (session) => {
      if (session) {
        cmd.loginSuccess().catch(() => {});
        return;
      }
      setLoading(false);
      cmd.showLoginWindow().catch(() => {});
    });
    return () => restores.cancel();
  }, [restores]);

  // The captcha's verify callback runs the pending action (taken and cleared exactly once).
  const runPending = useRef<(param: string) => Promise<boolean>>(async () => false);
  runPending.current = async (param: string) => {
    const action = pending.current;
    pending.current = null;
    if (!action) return false;
    const f = form.current;
    try {
      if (action === 'send-code') {
        setSending(true);
        const reply = await smsSend(f.phone.trim(), param);
        if (reply?.success) {
          if (reply.message) showToast(reply.message);
          setCountdown(CODE_COUNTDOWN_S);
          return true;
        }
        setErrorLine(withCaptchaCode(reply?.message ?? '', reply?.code));
        shake();
        return false;
      }
      setSubmitting(true);
      const reply =
        action === 'register'
          ? await registerAccount(f.phone, f.code.trim(), f.newPassword, param)
          : await passwordLogin(f.phone, f.password, param);
      await completeLogin(reply.access_token, f.phone);
      return true;
    } catch (e) {
      setErrorLine(errorText(e));
      shake();
      return false;
    } finally {
      setSending(false);
      setSubmitting(false);
    }
  };

  useEffect(() => {
    if (loading) return;
    return startCaptcha({ onVerify: (p) => runPending.current(p), onReady: () => setCaptchaReady(true) });
  }, [loading]);

  function startCaptchaAction(action: CaptchaAction): void {
    if (!captchaReady) {
      setErrorLine(CAPTCHA_LOADING);
      return;
    }
    pending.current = action;
    document.getElementById(CAPTCHA_TRIGGER_ID)?.click();
  }

  function fail(key: FieldKey, text: string, withShake = true): false {
    setFieldErrors((e) => ({ ...e, [key]: text }));
    if (withShake) shake();
    return false;
  }
  const checkPhone = (withShake = true) => {
    const e = phoneError(phone);
    return e ? fail('phone', e, withShake) : true;
  };
  const checkCode = () => {
    const e = codeError(code);
    return e ? fail('code', e) : true;
  };
  const checkNewPassword = () => {
    const e = passwordPolicyError(newPassword);
    return e ? fail('newPassword', e) : true;
  };
  const checkAgreement = () => {
    if (agreed) return true;
    setAgreementMark(true);
    setErrorLine(AGREEMENT_REQUIRED);
    shake();
    return false;
  };

  function sendCode(): void {
    if (sending || countdown > 0) return;
    setErrorLine('');
    if (!checkPhone(false)) return;
    startCaptchaAction('send-code');
  }

  async function submit(e?: FormEvent): Promise<void> {
    e?.preventDefault();
    if (submitting) return;
    setErrorLine('');
    if (mode === 'sms-login') {
      if (!checkPhone() || !checkCode() || !checkAgreement()) return;
      setSubmitting(true);
      try {
        const reply = await smsCheck(phone.trim(), code.trim());
        if (!reply?.success || !reply.access_token) {
          setErrorLine(reply?.message || '登录失败');
          shake();
          return;
        }
        await completeLogin(reply.access_token, phone.trim());
      } catch (err) {
        setErrorLine(err instanceof Error && err.message ? err.message : '登录失败，请稍后重试');
        shake();
      } finally {
        setSubmitting(false);
      }
    } else if (mode === 'password-login') {
      if (!checkPhone()) return;
      if (password === '') {
        fail('password', '请输入密码');
        return;
      }
      if (!checkAgreement()) return;
      writeRemembered(rememberMe ? phone.trim() : null);
      startCaptchaAction('password-login');
    } else if (mode === 'register') {
      if (!checkPhone() || !checkCode() || !checkNewPassword() || !checkAgreement()) return;
      startCaptchaAction('register');
    } else {
      if (!checkPhone() || !checkCode() || !checkNewPassword()) return;
      setSubmitting(true);
      try {
        await resetPassword(phone.trim(), code.trim(), newPassword);
        showToast('密码重置成功，请使用新密码登录');
        switchMode('password-login');
      } catch (err) {
        setErrorLine(err instanceof Error && err.message ? err.message : '重置失败，请稍后重试');
        shake();
      } finally {
        setSubmitting(false);
      }
    }
  }

  function switchMode(next: LoginMode): void {
    setMode(next);
    setErrorLine('');
    setFieldErrors({});
    setAgreementMark(false);
    setCode('');
    setNewPassword('');
  }

  function edit(key: FieldKey, value: string): void {
    if (key === 'phone') setPhone(value);
    else if (key === 'code') setCode(value);
    else if (key === 'password') setPassword(value);
    else setNewPassword(value);
    setFieldErrors((e) => (e[key] ? { ...e, [key]: undefined } : e));
    setErrorLine('');
  }

  function openAgreement(url: string): void {
    const refusal = externalUrlError(url, settings.siteHosts);
    if (refusal) {
      console.warn('[login]', refusal);
      return;
    }
    opener.openUrl(url).catch(() => {});
  }

  function onPress(e: MouseEvent<HTMLDivElement>): void {
    if (e.button !== 0) return;
    const target = e.target as Element | null;
    if (target?.closest(NO_DRAG)) return;
    cmd.startWindowDrag().catch(() => {});
  }

  const closeButton = (
    <button
      type="button"
      className="lg-close"
      aria-label="关闭"
      title="关闭"
      onClick={() => void cmd.closeLoginWindow().catch(() => {})}
    >
      ✕
    </button>
  );

  if (loading) {
    return (
      <div id="login-root" className="lg-root" onMouseDown={onPress}>
        {closeButton}
        <div className="lg-loading">加载中…</div>
      </div>
    );
  }

  const isLoginMode = mode === 'sms-login' || mode === 'password-login';
  const needsCode = mode !== 'password-login';
  const subtitle = mode === 'register' ? '注册新账号' : mode === 'reset-password' ? '重置登录密码' : `欢迎来到${BRAND}`;
  const submitText =
    mode === 'register'
      ? submitting
        ? '注册中…'
        : '注册并登录'
      : mode === 'reset-password'
        ? submitting
          ? '提交中…'
          : '重置密码'
        : submitting
          ? '登录中…'
          : '登录';
  const codeButtonText = sending ? '发送中…' : countdown > 0 ? `${countdown}s 后重发` : '获取验证码';
  const fieldError = (k: FieldKey) =>
    fieldErrors[k] ? (
      <span className="lg-field-error" role="alert" data-field={k}>
        {fieldErrors[k]}
      </span>
    ) : null;
  const passwordToggle = (
    <button
      type="button"
      className="lg-eye"
      onClick={() => setShowPassword((v) => !v)}
      aria-label={showPassword ? '隐藏密码' : '显示密码'}
    >
      {showPassword ? '隐藏密码' : '显示密码'}
    </button>
  );

  return (
    <div id="login-root" className="lg-root" data-mode={mode} onMouseDown={onPress}>
      {closeButton}
      <section className="lg-hero">
        <div className="lg-brand">
          <img src="/v2/logo.png" alt={`${BRAND} logo`} />
          <span>{BRAND}</span>
        </div>
        <h2 className="lg-slogan">
          <span>有你在，</span>
          <span>游戏更有趣</span>
        </h2>
        <p className="lg-subline">专业陪玩 · 语音互动 · 24 小时在线</p>
        <ul className="lg-features">
          <li>
            <strong>安全保障</strong>
            <span>实名认证</span>
          </li>
          <li>
            <strong>优质陪玩</strong>
            <span>严格筛选</span>
          </li>
          <li>
            <strong>快速响应</strong>
            <span>秒回在线</span>
          </li>
        </ul>
        <img className="lg-art" src="/login-hero.png" alt="" />
      </section>

      <section className="lg-panel">
        <form
          className={shaking ? 'lg-form lg-shake' : 'lg-form'}
          onAnimationEnd={() => setShaking(false)}
          onSubmit={(e) => void submit(e)}
          noValidate
        >
          <h1 className="lg-title">{BRAND}</h1>
          <p className="lg-subtitle">{subtitle}</p>

          {isLoginMode ? (
            <div className="lg-tabs" role="tablist">
              <button
                type="button"
                role="tab"
                aria-selected={mode === 'sms-login'}
                onClick={() => mode !== 'sms-login' && switchMode('sms-login')}
              >
                手机验证码登录
              </button>
              <button
                type="button"
                role="tab"
                aria-selected={mode === 'password-login'}
                onClick={() => mode !== 'password-login' && switchMode('password-login')}
              >
                密码登录
              </button>
            </div>
          ) : null}

          <label className="lg-field">
            <input
              type="tel"
              inputMode="numeric"
              aria-label="手机号"
              autoFocus
              placeholder="请输入手机号"
              maxLength={PHONE_MAX}
              value={phone}
              onChange={(e) => edit('phone', e.target.value)}
            />
            {fieldError('phone')}
          </label>

          {needsCode ? (
            <label className="lg-field lg-code">
              <input
                type="text"
                inputMode="numeric"
                aria-label="验证码"
                placeholder="请输入验证码"
                maxLength={CODE_MAX}
                value={code}
                onChange={(e) => edit('code', e.target.value)}
              />
              <button type="button" className="lg-code-btn" disabled={sending || countdown > 0} onClick={sendCode}>
                {codeButtonText}
              </button>
              {fieldError('code')}
            </label>
          ) : null}

          {mode === 'password-login' ? (
            <label className="lg-field lg-secret">
              <input
                type={showPassword ? 'text' : 'password'}
                aria-label="密码"
                placeholder="请输入密码"
                maxLength={PASSWORD_MAX}
                value={password}
                onChange={(e) => edit('password', e.target.value)}
              />
              {passwordToggle}
              {fieldError('password')}
            </label>
          ) : null}

          {mode === 'register' || mode === 'reset-password' ? (
            <label className="lg-field lg-secret">
              <input
                type={showPassword ? 'text' : 'password'}
                aria-label="新密码"
                placeholder="密码至少 8 位，需包含字母和数字"
                maxLength={PASSWORD_MAX}
                value={newPassword}
                onChange={(e) => edit('newPassword', e.target.value)}
              />
              {passwordToggle}
              {fieldError('newPassword')}
            </label>
          ) : null}

          {mode === 'password-login' ? (
            <div className="lg-row">
              <label className="lg-check">
                <input type="checkbox" checked={rememberMe} onChange={(e) => setRememberMe(e.target.checked)} />
                记住我
              </label>
              <a href="#" onClick={(e) => (e.preventDefault(), switchMode('reset-password'))}>
                忘记密码？
              </a>
            </div>
          ) : null}

          <p className="lg-error" role="alert" data-testid="login-error">
            {errorLine}
          </p>

          <button type="submit" className="lg-submit" disabled={submitting}>
            {submitting ? <span className="lg-spin" aria-hidden="true" /> : null}
            {submitText}
          </button>

          <div className="lg-links">
            {isLoginMode ? (
              <>
                <a href="#" onClick={(e) => (e.preventDefault(), switchMode('register'))}>
                  立即注册
                </a>
                {mode === 'sms-login' ? (
                  <a href="#" onClick={(e) => (e.preventDefault(), switchMode('reset-password'))}>
                    忘记密码？
                  </a>
                ) : null}
              </>
            ) : (
              <a href="#" onClick={(e) => (e.preventDefault(), switchMode('sms-login'))}>
                已有账号？返回登录
              </a>
            )}
          </div>

          {mode !== 'reset-password' ? (
            <div className={agreementMark ? 'lg-agreement marked' : 'lg-agreement'}>
              <label className="lg-check">
                <input
                  type="checkbox"
                  checked={agreed}
                  onChange={(e) => {
                    setAgreed(e.target.checked);
                    if (e.target.checked) setAgreementMark(false);
                  }}
                />
                我已阅读并同意
              </label>
              <a href="#" onClick={(e) => (e.preventDefault(), openAgreement(settings.termsUrl))}>
                《用户协议》
              </a>
              <a href="#" onClick={(e) => (e.preventDefault(), openAgreement(settings.privacyUrl))}>
                《隐私政策》
              </a>
            </div>
          ) : null}
        </form>
        <p className="lg-version" data-testid="version">
          {version ? `当前版本 v${version}` : ''}
        </p>
      </section>

      <div id={CAPTCHA_ELEMENT_ID} />
      <button id={CAPTCHA_TRIGGER_ID} type="button" hidden tabIndex={-1} aria-hidden="true" />
      {toast ? (
        <div className="lg-toast" role="status">
          {toast}
        </div>
      ) : null}
    </div>
  );
}
