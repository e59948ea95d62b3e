import { afterEach, describe, expect, it } from 'vitest';
import { filesSizeText, ocrRow, restoreMessage, RESTORE_HOTKEY_FAILED, RESTORE_STRATEGY_FAILED, DIRECTML_MISSING } from './preferences';
import { isSpeechEnabled, setSpeechEnabled, SPEECH_ENABLED_KEY } from '../speech';

describe('model rows', () => {
  it.each([
    [[1_610_612_736], '1.5 GB'],
    [[52_428_800], '约 50 MB'],
    [[1536], '2 KB'],
    [[0], ''],
    [[Number.NaN], ''],
    [[1024, Number.NaN, 1024], '2 KB'],
    [[1024 ** 3, 1024 ** 3 / 2], '1.5 GB'],
  ])('files of %j total %j', (sizes, expected) => {
    expect(filesSizeText(sizes.map((size, i) => ({ file: `f${i}`, url: '', exists: true, size })))).toBe(expected);
  });

  it('a check without a file list has no size', () => {
    expect(filesSizeText(undefined)).toBe('');
  });

  const runtime = (available: boolean, message: string) => ({ available, path: null, source: null, message });
  it.each([
    ['files present, runtime present', { models_ready: true, runtime_ready: true, runtime: runtime(true, '') }, { ready: true, error: '' }],
    ['files present, runtime missing with a message', { models_ready: true, runtime_ready: false, runtime: runtime(false, '找不到 DirectML.dll') }, { ready: true, error: '找不到 DirectML.dll' }],
    ['files present, runtime missing without a message', { models_ready: true, runtime_ready: false, runtime: runtime(false, '') }, { ready: true, error: DIRECTML_MISSING }],
    ['files missing, runtime missing: only the files matter', { models_ready: false, runtime_ready: false, runtime: runtime(false, 'x') }, { ready: false, error: '' }],
    ['the check error wins', { models_ready: true, runtime_ready: false, runtime: runtime(false, 'x'), error: '模型损坏' }, { ready: true, error: '模型损坏' }],
  ])('OCR row: %s', (_name, answer, expected) => {
    expect(ocrRow({ ...answer, models: [] })).toMatchObject(expected);
  });
});

describe('restore message', () => {
  it.each([
    [true, true, true, ''],
    [false, true, true, RESTORE_STRATEGY_FAILED],
    [true, false, true, RESTORE_HOTKEY_FAILED],
    [true, true, false, RESTORE_HOTKEY_FAILED],
    [false, false, true, RESTORE_HOTKEY_FAILED],
  ])('strategy %s, start %s, voice %s → %j', (strategy, start, voice, expected) => {
    expect(restoreMessage(strategy, start, voice)).toBe(expected);
  });
});

describe('spoken replies switch', () => {
  afterEach(() => localStorage.clear());

  it.each([
    [null, true],
    ['on', true],
    ['off', false],
    ['0', true],
  ])('stored %j reads %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem(SPEECH_ENABLED_KEY, stored);
    expect(isSpeechEnabled()).toBe(expected);
  });

  it('stores "on" and "off"', () => {
    setSpeechEnabled(false);
    expect(localStorage.getItem(SPEECH_ENABLED_KEY)).toBe('off');
    setSpeechEnabled(true);
    expect(localStorage.getItem(SPEECH_ENABLED_KEY)).toBe('on');
  });
});
