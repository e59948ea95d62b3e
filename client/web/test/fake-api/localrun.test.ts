// @vitest-environment node
import { resolve } from 'node:path';
import { loadEnv } from 'vite';
import { describe, expect, it } from 'vitest';

const web = resolve(__dirname, '../..');
// The files alone: the runner's own environment carries the test mode's values.
function env(mode: string): Record<string, string> {
  const saved = Object.entries(process.env).filter(([k]) => k.startsWith('VITE_VELQ_'));
  for (const [k] of saved) delete process.env[k];
  try {
    return loadEnv(mode, web, 'VITE_VELQ_');
  } finally {
    for (const [k, v] of saved) process.env[k] = v;
  }
}

describe('build settings of a local run', () => {
  it('point the API and the captcha script at the local fake API server', () => {
    const local = env('localrun');
    expect(local['VITE_VELQ_API_ORIGIN']).toBe('http://127.0.0.1:4180');
    expect(local['VITE_VELQ_CAPTCHA_SCRIPT_URL']).toBe('http://127.0.0.1:4180/captcha/fake-captcha.js');
  });

  it('leave a production build with the captcha service of its settings', () => {
    const prod = env('production');
    expect(new URL(prod['VITE_VELQ_CAPTCHA_SCRIPT_URL']!).protocol).toBe('https:');
    expect(prod['VITE_VELQ_API_ORIGIN']).not.toContain('127.0.0.1');
  });
});
