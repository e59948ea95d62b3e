// The preferences dialog's work outside React: the model rows, the close strategy and
// "恢复默认".

import {
  checkOcrModel as checkOcrCommand,
  getWindowCloseStrategy,
  setWindowCloseStrategy,
} from '../../generated/commands';
import { autostart } from '../../shared/bridge';
import { setHotkey } from '../../shared/hotkeys';
import {
  checkAsrModel,
  modelSizeText,
  type ModelFileStatus,
  type ModelKind,
  type OcrModelStatus,
} from '../../shared/models';

export interface ModelRow {
  ready: boolean;
  size: string;
  error: string;
}

export const EMPTY_ROW: ModelRow = Object.freeze({ ready: false, size: '', error: '' });

export const DIRECTML_MISSING = 'DirectML 运行库缺失，OCR 无法启动';
export const STRATEGY_SAVE_FAILED = '关闭行为保存失败，请重试。';
export const RESTORE_STRATEGY_FAILED = '恢复默认时关闭行为保存失败，请重试。';
export const RESTORE_HOTKEY_FAILED = '恢复默认快捷键时注册失败，请手动设置。';
export const DEFAULT_START_SHORTCUT = 'CommandOrControl+Alt+P';

/** Total size text of a check's model files (sizes that are not finite numbers count nothing). */
export function filesSizeText(models: unknown): string {
  const list = Array.isArray(models) ? (models as Array<Partial<ModelFileStatus> | null>) : [];
  const total = list.reduce((sum, m) => sum + (typeof m?.size === 'number' && Number.isFinite(m.size) ? m.size : 0), 0);
  return modelSizeText(total);
}

/** The OCR row from a check answer: ready when the files are present; the runtime's message
 *  (or the DirectML text) when only the runtime is missing. */
export function ocrRow(s: Partial<OcrModelStatus>): ModelRow {
  const ready = s.models_ready === true;
  let error = typeof s.error === 'string' ? s.error : '';
  if (!error && ready && s.runtime_ready !== true) error = s.runtime?.message || DIRECTML_MISSING;
  return { ready, size: filesSizeText(s.models), error };
}

/** Checks one kind; null when the OCR check fails (its row stays as it was). */
export async function checkRow(kind: ModelKind): Promise<ModelRow | null> {
  if (kind === 'ocr') {
    try {
      return ocrRow((await checkOcrCommand()) as Partial<OcrModelStatus>);
    } catch {
      return null;
    }
  }
  const s = await checkAsrModel();
  return { ready: s.ready === true, size: filesSizeText(s.models), error: s.error ?? '' };
}

/** Whether the stored close strategy asks before closing; null when it cannot be read. */
export async function readClosePrompt(): Promise<boolean | null> {
  try {
    return (await getWindowCloseStrategy()) === 'prompt';
  } catch {
    return null;
  }
}

/** Stores "prompt" (on) or "tray" (off); false when the write fails. */
export async function saveClosePrompt(on: boolean): Promise<boolean> {
  try {
    await setWindowCloseStrategy({ strategy: on ? 'prompt' : 'tray' });
    return true;
  } catch {
    return false;
  }
}

export async function readAutostart(): Promise<boolean | null> {
  try {
    return (await autostart.isEnabled()) === true;
  } catch {
    return null;
  }
}

/** Turns start at login on or off; the new state, or null when the call fails. */
export async function saveAutostart(on: boolean): Promise<boolean | null> {
  try {
    await (on ? autostart.enable() : autostart.disable());
    return on;
  } catch {
    return null;
  }
}

/** The message line after "恢复默认". */
export function restoreMessage(strategyOk: boolean, startOk: boolean, voiceOk: boolean): string {
  if (strategyOk && startOk && voiceOk) return '';
  if (startOk && voiceOk) return RESTORE_STRATEGY_FAILED;
  return RESTORE_HOTKEY_FAILED;
}

export interface RestoreResult {
  /** The shortcuts are shown anew (the first one registered). */
  shortcutsChanged: boolean;
  message: string;
}

/** Start at login off, the close prompt on, the default shortcuts. */
export async function restoreDefaults(): Promise<RestoreResult> {
  await saveAutostart(false);
  const strategyOk = await saveClosePrompt(true);
  const startOk = await setHotkey('start_companion', DEFAULT_START_SHORTCUT);
  const voiceOk = await setHotkey('voice_companion', null);
  return { shortcutsChanged: startOk, message: restoreMessage(strategyOk, startOk, voiceOk) };
}
