import { afterEach, describe, expect, it, vi } from 'vitest';
import { sidecarAction } from './about';
import {
  filesSizeText,
  ocrRow,
  restoreMessage,
  RESTORE_HOTKEY_FAILED,
  RESTORE_STRATEGY_FAILED,
  DIRECTML_MISSING,
} from './preferences';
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
    [
      'files present, runtime present',
      { models_ready: true, runtime_ready: true, runtime: runtime(true, '') },
      { ready: true, error: '' },
    ],
    [
      'files present, runtime missing with a message',
      { models_ready: true, runtime_ready: false, runtime: runtime(false, '找不到 DirectML.dll') },
      { ready: true, error: '找不到 DirectML.dll' },
    ],
    [
      'files present, runtime missing without a message',
      { models_ready: true, runtime_ready: false, runtime: runtime(false, '') },
      { ready: true, error: DIRECTML_MISSING },
    ],
    [
      'files missing, runtime missing: only the files matter',
      { models_ready: false, runtime_ready: false, runtime: runtime(false, 'x') },
      { ready: false, error: '' },
    ],
    [
      'the check error wins',
      { models_ready: true, runtime_ready: false, runtime: runtime(false, 'x'), error: '模型损坏' },
      { ready: true, error: '模型损坏' },
    ],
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

describe('sidecar actions', () => {
  afterEach(() => {
    delete (window as { __VELQ_IPC__?: unknown }).__VELQ_IPC__;
  });

  it.each([
    [
      'a start the back end refused gives its reason',
      'start',
      () => Promise.reject('OCR 模型文件缺失: det.onnx'),
      'OCR 模型文件缺失: det.onnx',
    ],
    ['a refusal without text gives the start fallback', 'start', () => Promise.reject(''), '启动失败'],
    ['a refused stop gives its reason', 'kill', () => Promise.reject('not running'), 'not running'],
    ['a start that took gives nothing', 'start', () => Promise.resolve(null), null],
  ] as const)('%s', async (_label, action, answer, expected) => {
    const invoke = vi.fn((_cmd: string) => answer());
    (window as { __VELQ_IPC__?: unknown }).__VELQ_IPC__ = { invoke };
    expect(await sidecarAction('ocr', action)).toBe(expected);
    expect(invoke.mock.calls[0]![0]).toBe(action === 'start' ? 'start_ocr' : 'kill_ocr');
  });

  it("outside the shell the reason is the bridge's own", async () => {
    expect(await sidecarAction('asr', 'start')).toBe('not running in the app shell');
  });
});
