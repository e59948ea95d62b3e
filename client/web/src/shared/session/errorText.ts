// Texts for account failures on the login page, including the captcha verdict codes ("F" and three
// digits) the server returns.
//
//   setErrorLine(errorText(e));              // fallback "请求失败"
//   setErrorLine(withCaptchaCode(reply.message, reply.code));

import { HttpError } from '../http';

const RISKY_CODES = new Set(['F001', 'F009', 'F017', 'F024', 'F025']);
export const CAPTCHA_FAILED = '人机验证未通过，请重试';
export const CAPTCHA_RISKY = '人机验证未通过：当前网络环境被判定为高风险，请切换网络（如关闭代理/加速器）或稍后重试';

export function captchaSuffix(code: string): string {
  return `（阿里云判定码 ${code}）`;
}

export function withCaptchaCode(message: string, code?: string | null): string {
  return code ? message + captchaSuffix(code) : message;
}

export function errorText(error: unknown, fallback = '请求失败'): string {
  const message = error instanceof Error && error.message ? error.message : fallback;
  if (error instanceof HttpError && typeof error.code === 'string') {
    const code = error.code;
    if (code === 'F015') return CAPTCHA_FAILED;
    if (RISKY_CODES.has(code)) return CAPTCHA_RISKY + captchaSuffix(code);
    if (/^F\d{3}$/.test(code)) return message + captchaSuffix(code);
  }
  return message;
}
