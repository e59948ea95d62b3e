// Field checks of the login forms and the rule for opening the agreement pages.
//
//   phoneError(' 1380000000 ')          // "请输入正确的 11 位手机号"
//   passwordPolicyError('abcdefgh')     // "密码必须包含数字"
//   externalUrlError(url, ['www.example.cn'])  // null when the URL may be opened

export const PHONE_MAX = 11;
export const CODE_MAX = 6;
export const PASSWORD_MAX = 32;

export function phoneError(phone: string): string | null {
  const p = phone.trim();
  if (p === '') return '请输入手机号';
  if (!/^\d{11}$/.test(p)) return '请输入正确的 11 位手机号';
  return null;
}

export function codeError(code: string): string | null {
  return code.trim().length < 4 ? '请输入验证码' : null;
}

/** Registration and reset: length first, then a Latin letter, then a digit. */
export function passwordPolicyError(password: string): string | null {
  if (password.length < 8) return '密码至少 8 位';
  if (!/[A-Za-z]/.test(password)) return '密码必须包含字母';
  if (!/\d/.test(password)) return '密码必须包含数字';
  return null;
}

export const AGREEMENT_REQUIRED = '请先阅读并同意《用户协议》和《隐私政策》';
export const URL_INVALID = '外部链接无效';
export const URL_REFUSED = '不允许打开此外部链接';

/** Why the URL may not be opened, or null: https, a host on the list, no port or credentials. */
export function externalUrlError(text: string, hosts: readonly string[]): string | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return URL_INVALID;
  }
  if (
    url.protocol !== 'https:' ||
    !hosts.includes(url.hostname) ||
    url.port !== '' ||
    url.username !== '' ||
    url.password !== ''
  ) {
    return URL_REFUSED;
  }
  return null;
}
