// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { codeError, externalUrlError, passwordPolicyError, phoneError, URL_INVALID, URL_REFUSED } from './policy';

describe('login field checks', () => {
  it.each([
    ['', '请输入手机号'],
    ['   ', '请输入手机号'],
    ['1380000000', '请输入正确的 11 位手机号'],
    ['1380000000a', '请输入正确的 11 位手机号'],
    [' 13800000001 ', null],
  ])('phone %j → %j', (phone, expected) => expect(phoneError(phone)).toBe(expected));

  it.each([
    ['', '请输入验证码'],
    [' 123 ', '请输入验证码'],
    ['1234', null],
  ])('code %j → %j', (code, expected) => expect(codeError(code)).toBe(expected));

  it.each([
    ['abcd1234', null],
    ['abcdefgh', '密码必须包含数字'],
    ['12345678', '密码必须包含字母'],
    ['abc1234', '密码至少 8 位'],
    ['1234567', '密码至少 8 位'],
    ['密码密码密码12', '密码必须包含字母'],
  ])('password policy %j → %j', (pw, expected) => expect(passwordPolicyError(pw)).toBe(expected));
});

describe('agreement links', () => {
  const hosts = ['www.velq.invalid'];
  it.each([
    ['https://www.velq.invalid/terms', null],
    ['not a url', URL_INVALID],
    ['http://www.velq.invalid/terms', URL_REFUSED],
    ['https://www.velq.invalid:8443/terms', URL_REFUSED],
    ['https://user:pw@www.velq.invalid/terms', URL_REFUSED],
    ['https://evil.invalid/terms', URL_REFUSED],
    ['https://www.velq.invalid.evil.invalid/terms', URL_REFUSED],
  ])('%s → %j', (url, expected) => expect(externalUrlError(url, hosts)).toBe(expected));
});
