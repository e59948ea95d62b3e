// Account endpoints of the API server. Calls that need a session fail with "未登录" before any
// request when no token is stored; the gated ones go through the identity gate.
//
//   const { access_token } = await passwordLogin(phone, password, captchaParam);
//   const user = await getMe(access_token);
//   saveSession(access_token, user);

import { apiRequest } from '../http';
import { identityGate } from './identityGate';
import { apiUrl } from './origin';
import { bearerHeader, getToken, jsonHeaders, withUserDefaults, type User } from './storage';

export const NOT_LOGGED_IN = '未登录';

function requireToken(): string {
  const token = getToken();
  if (!token) throw new Error(NOT_LOGGED_IN);
  return token;
}

function post<T>(path: string, body: unknown, headers: Record<string, string>, leadIn?: string): Promise<T> {
  return apiRequest<T>(apiUrl(path), { method: 'POST', headers, body: JSON.stringify(body) }, leadIn);
}

export interface SmsSendReply {
  success: boolean;
  message?: string;
  code?: string | null;
}

export function smsSend(phone: string, captchaVerifyParam: string, token?: string): Promise<SmsSendReply> {
  return post('/api/v1/sms/send', { phone, captcha_verify_param: captchaVerifyParam }, jsonHeaders(token ?? null));
}

export interface SmsCheckReply {
  success: boolean;
  access_token?: string;
  message?: string;
}

export function smsCheck(phone: string, code: string): Promise<SmsCheckReply> {
  return post('/api/v1/sms/check', { phone, code }, jsonHeaders(null));
}

export async function getMe(token: string): Promise<User> {
  const raw = await apiRequest<Record<string, unknown>>(apiUrl('/api/v1/user/me'), { headers: jsonHeaders(token) });
  return withUserDefaults(raw ?? {});
}

export async function putProfile(fields: Record<string, unknown>): Promise<User> {
  const token = requireToken();
  const reply = await apiRequest<{ user: Record<string, unknown> }>(
    apiUrl('/api/v1/user/profile'),
    { method: 'PUT', headers: jsonHeaders(token), body: JSON.stringify(fields) },
    '保存资料失败',
  );
  return withUserDefaults(reply?.user ?? {});
}

export interface TokenReply {
  access_token: string;
}

export function passwordLogin(phone: string, password: string, captchaVerifyParam: string): Promise<TokenReply> {
  return post('/api/v1/auth/login', { phone, password, captcha_verify_param: captchaVerifyParam }, jsonHeaders(null));
}

export function registerAccount(
  phone: string,
  code: string,
  password: string,
  captchaVerifyParam: string,
): Promise<TokenReply> {
  return post(
    '/api/v1/auth/register',
    { phone, code, password, captcha_verify_param: captchaVerifyParam },
    jsonHeaders(null),
  );
}

export async function resetPassword(phone: string, code: string, newPassword: string): Promise<void> {
  await post('/api/v1/auth/reset-password', { phone, code, new_password: newPassword }, jsonHeaders(null));
}

export function changePassword(newPassword: string): Promise<{ message?: string; access_token?: string }> {
  return identityGate(() =>
    post('/api/v1/auth/change-password', { new_password: newPassword }, jsonHeaders(requireToken())),
  );
}

export interface RenewReply {
  access_token: string;
  renew_after_seconds?: number;
}

export function renew(): Promise<RenewReply> {
  return apiRequest<RenewReply>(apiUrl('/api/v1/auth/renew'), {
    method: 'POST',
    headers: bearerHeader(requireToken()),
  });
}

export function changePhone(phone: string, code: string): Promise<TokenReply> {
  return identityGate(() => post('/api/v1/auth/change-phone', { phone, code }, jsonHeaders(requireToken())));
}

export function identityVerify(realName: string, idCard: string): Promise<Partial<User>> {
  return post(
    '/api/v1/user/identity-verification',
    { real_name: realName, id_card: idCard },
    jsonHeaders(requireToken()),
  );
}
