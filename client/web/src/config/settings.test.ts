// @vitest-environment node
import { resolve } from 'node:path';
import { loadEnv } from 'vite';
import { describe, expect, it } from 'vitest';
import { buildSettings, loopbackOrigin } from './settings';

const LOCAL = {
  VITE_VELQ_API_ORIGIN: 'http://127.0.0.1:4180',
  VITE_VELQ_CAPTCHA_SCRIPT_URL: 'http://127.0.0.1:4180/captcha/fake-captcha.js',
  VITE_VELQ_PROVIDER_DEEPSEEK: 'http://127.0.0.1:4180/providers/deepseek/',
  VITE_VELQ_PROVIDER_ZHIPU: 'https://zhipu.velq.invalid',
  VITE_VELQ_RUNTIME_ORIGIN: 'on',
};

describe('the run-time API origin', () => {
  it.each([
    ['http://127.0.0.1:5123', 'http://127.0.0.1:5123'],
    ['http://127.0.0.1:5123/', 'http://127.0.0.1:5123'],
    ['HTTPS://LOCALHOST:8443', 'https://localhost:8443'],
    ['http://[::1]:1', 'http://[::1]:1'],
    ['http://127.0.0.1', null],
    ['http://127.0.0.1:0', null],
    ['http://127.0.0.1:65536', null],
    ['http://127.0.0.1:5123/api', null],
    ['http://u:p@127.0.0.1:5123', null],
    ['http://127.0.0.1.evil.test:5123', null],
    ['https://api.velq.invalid', null],
    [42, null],
  ])('%s is taken as %s', (given, origin) => {
    expect(loopbackOrigin(given)).toBe(origin);
  });

  it('moves the API and the addresses it serves, and leaves other hosts alone', () => {
    const s = buildSettings(LOCAL, { apiOrigin: 'http://127.0.0.1:5123' });
    expect(s.apiOrigin).toBe('http://127.0.0.1:5123');
    expect(s.apiOrigins).toContain('http://127.0.0.1:5123');
    expect(s.captchaScriptUrl).toBe('http://127.0.0.1:5123/captcha/fake-captcha.js');
    expect(s.providerRoots.deepseek).toBe('http://127.0.0.1:5123/providers/deepseek');
    expect(s.providerRoots.zhipu).toBe('https://zhipu.velq.invalid');
  });

  it.each([
    [
      'a production build (no flag)',
      { ...LOCAL, VITE_VELQ_RUNTIME_ORIGIN: undefined },
      { apiOrigin: 'http://127.0.0.1:5123' },
    ],
    ['a flag other than "on"', { ...LOCAL, VITE_VELQ_RUNTIME_ORIGIN: 'true' }, { apiOrigin: 'http://127.0.0.1:5123' }],
    ['no page settings', LOCAL, undefined],
    ['a remote origin', LOCAL, { apiOrigin: 'https://evil.test' }],
    ['an origin with a path', LOCAL, { apiOrigin: 'http://127.0.0.1:5123/x' }],
  ])('keeps the built-in origin for %s', (_label, env, page) => {
    const s = buildSettings(env, page);
    expect(s.apiOrigin).toBe('http://127.0.0.1:4180');
    expect(s.captchaScriptUrl).toBe('http://127.0.0.1:4180/captcha/fake-captcha.js');
  });
});

describe('the build files', () => {
  const web = resolve(__dirname, '../..');
  // The files alone: the runner's own environment carries the test mode's values.
  const env = (mode: string) => {
    const saved = Object.entries(process.env).filter(([k]) => k.startsWith('VITE_VELQ_'));
    for (const [k] of saved) delete process.env[k];
    try {
      return loadEnv(mode, web, 'VITE_VELQ_');
    } finally {
      for (const [k, v] of saved) process.env[k] = v;
    }
  };

  it.each([
    ['localrun', 'on'],
    ['e2e', 'on'],
    ['production', undefined],
  ])('mode %s sets the run-time origin flag to %s', (mode, flag) => {
    expect(env(mode)['VITE_VELQ_RUNTIME_ORIGIN']).toBe(flag);
  });
});
