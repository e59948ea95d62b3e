// The preferences dialog behind the title bar's gear: start at login, the close button, the local
// model files and the two global shortcuts.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useShell } from '../../platform';
import {
  captureHotkey,
  currentHotkey,
  formatHotkey,
  HOTKEY_ACTIONS,
  HOTKEY_REGISTER_FAILED,
  loadHotkeys,
  setHotkey,
  type HotkeyAction,
} from '../../shared/hotkeys';
import { useLatest } from '../../shared/load';
import { ModelDownloadDialog, type ModelKind } from '../../shared/models';
import { LAYERS, useModal } from '../../shared/ui';
import {
  checkRow,
  EMPTY_ROW,
  readAutostart,
  readClosePrompt,
  restoreDefaults,
  saveAutostart,
  saveClosePrompt,
  STRATEGY_SAVE_FAILED,
  type ModelRow,
} from './preferences';
import { Switch } from './Switch';
import './settings.css';

export interface PreferencesDialogProps {
  open: boolean;
  onClose: () => void;
}

const MODEL_ROWS: ReadonlyArray<{ kind: ModelKind; title: string; tag?: string; description: string }> = [
  {
    kind: 'ocr',
    title: 'OCR 模型',
    description:
      '游戏内文字识别：永劫无间 / 三角洲行动 / PUBG / 无畏契约的击杀信息（无畏契约的黄标路线是纯像素判定，不需要它）。',
  },
  {
    kind: 'asr',
    title: '语音识别模型',
    tag: 'SenseVoice',
    description: '语音转写与唤醒词：对话语音、按住说话、通话录音转写都依赖它（SenseVoice，不随安装包分发）。',
  },
];

type Shortcuts = Record<HotkeyAction, string | null>;
const readShortcuts = (): Shortcuts => ({
  start_companion: currentHotkey('start_companion'),
  voice_companion: currentHotkey('voice_companion'),
});

export function PreferencesDialog({ open, onClose }: PreferencesDialogProps) {
  const shell = useShell();
  const box = useRef<HTMLDivElement>(null);
  const [autostartOn, setAutostartOn] = useState(false);
  const [closePrompt, setClosePrompt] = useState(true);
  const [shortcuts, setShortcuts] = useState<Shortcuts>({ start_companion: null, voice_companion: null });
  const [capturing, setCapturing] = useState<HotkeyAction | null>(null);
  const [message, setMessage] = useState('');
  const [rows, setRows] = useState<Record<ModelKind, ModelRow>>({ ocr: EMPTY_ROW, asr: EMPTY_ROW });
  const [download, setDownload] = useState<ModelKind | null>(null);
  // Each read of an opening answers alone; closing drops the answers still in flight.
  const autostartRead = useLatest<boolean | null>();
  const closePromptRead = useLatest<boolean | null>();
  const hotkeyRead = useLatest<void>();
  const modelCheck = useLatest<(ModelRow | null)[]>();

  const checkModels = useCallback(
    () =>
      modelCheck.run(
        () => Promise.all([checkRow('ocr'), checkRow('asr')]),
        ([ocr, asr]) => setRows((r) => ({ ocr: ocr ?? r.ocr, asr: asr ?? r.asr })),
      ),
    [modelCheck],
  );

  useEffect(() => {
    if (!open) return;
    setCapturing(null);
    setMessage('');
    void autostartRead.run(readAutostart, (on) => on !== null && setAutostartOn(on));
    void closePromptRead.run(readClosePrompt, (on) => on !== null && setClosePrompt(on));
    void hotkeyRead.run(
      () => loadHotkeys().catch(() => {}),
      () => setShortcuts(readShortcuts()),
    );
    void checkModels();
    return () => {
      for (const r of [autostartRead, closePromptRead, hotkeyRead, modelCheck]) r.cancel();
    };
  }, [open, checkModels, autostartRead, closePromptRead, hotkeyRead, modelCheck]);

  // While capturing, every key press is taken before the page sees it.
  useEffect(() => {
    if (!open || !capturing) return;
    const action = capturing;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === 'Escape' || e.key === 'Esc') {
        setCapturing(null);
        return;
      }
      const shortcut = captureHotkey(e);
      if (!shortcut) return;
      setCapturing(null);
      void setHotkey(action, shortcut).then((ok) => {
        setShortcuts(readShortcuts());
        setMessage(ok ? '' : HOTKEY_REGISTER_FAILED);
      });
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [open, capturing]);

  useModal(open, box, { onEscape: onClose, escape: capturing === null && download === null });
  if (!open) return null;

  const toggleAutostart = async (on: boolean) => {
    const next = await saveAutostart(on);
    if (next !== null) setAutostartOn(next);
  };
  const toggleClosePrompt = async (on: boolean) => {
    if (await saveClosePrompt(on)) {
      setClosePrompt(on);
      setMessage('');
    } else setMessage(STRATEGY_SAVE_FAILED);
  };
  const restore = async () => {
    setCapturing(null);
    const r = await restoreDefaults();
    setAutostartOn(false);
    setClosePrompt(true);
    if (r.shortcutsChanged) setShortcuts(readShortcuts());
    setMessage(r.message);
  };

  return (
    <div className="ui-mask" style={{ zIndex: LAYERS.DIALOG }} onClick={onClose}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby="preferences-title"
        className="ui-dialog shell-dialog settings-prefs"
        data-testid="preferences"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="shell-dialog-head">
          <div>
            <h3 id="preferences-title" className="ui-dialog-title">
              偏好设置
            </h3>
            <div className="settings-muted">启动行为、本地模型与快捷键</div>
          </div>
          <button type="button" className="shell-dialog-x" aria-label="关闭" title="关闭 (ESC)" onClick={onClose}>
            ✕
          </button>
        </div>

        <div className="settings-prefs-body">
          <section className="settings-block" aria-label="启动与窗口">
            <div className="settings-group-title">启动与窗口</div>
            <div className="settings-row">
              <div className="settings-row-text">
                <div className="settings-row-title">开机自动启动</div>
                <div className="settings-muted">系统登录后自动拉起Brelmond电竞，常驻托盘，方便随时接单与抢单。</div>
              </div>
              <Switch on={autostartOn} label="开机自动启动" onChange={(on) => void toggleAutostart(on)} />
            </div>
            <div className="settings-row">
              <div className="settings-row-text">
                <div className="settings-row-title">关闭按钮弹窗的打开</div>
                <div className="settings-muted">点击窗口右上角 ✕ 时弹出确认弹窗；关闭后按最小化到托盘处理。</div>
              </div>
              <Switch on={closePrompt} label="关闭按钮弹窗的打开" onChange={(on) => void toggleClosePrompt(on)} />
            </div>
          </section>

          <section className="settings-block" aria-label="本地模型">
            <div className="settings-group-title">本地模型</div>
            {MODEL_ROWS.map(({ kind, title, tag, description }) => {
              const row = rows[kind];
              return (
                <div
                  key={kind}
                  className="settings-row"
                  data-testid={`model-row-${kind}`}
                  data-ready={row.ready ? 'yes' : 'no'}
                >
                  <div className="settings-row-text">
                    <div className="settings-row-title">
                      {title}
                      {tag ? <span className="settings-tag">{tag}</span> : null}
                      {row.size ? (
                        <span className="settings-muted" data-testid={`model-size-${kind}`}>
                          （{row.size}）
                        </span>
                      ) : null}
                    </div>
                    {row.error ? (
                      <div className="settings-error">{row.error}</div>
                    ) : (
                      <div className="settings-muted">{description}</div>
                    )}
                    <div className="settings-model-bar">
                      <div className="ui-progress">
                        <div style={{ width: row.ready ? '100%' : '0%' }} />
                      </div>
                      <span className={row.ready ? 'settings-ok' : 'settings-muted'}>
                        {row.ready ? '已就绪' : '未下载'}
                      </span>
                    </div>
                  </div>
                  <button type="button" className="ui-btn ui-btn-ghost" onClick={() => setDownload(kind)}>
                    {row.ready ? '重新下载' : '下载'}
                  </button>
                </div>
              );
            })}
          </section>

          <section className="settings-block" aria-label="快捷键">
            <div className="settings-group-title">快捷键</div>
            {HOTKEY_ACTIONS.map((a) => (
              <div key={a.id} className="settings-row">
                <div className="settings-row-text">
                  <div className="settings-row-title">{a.title}</div>
                  <div className="settings-muted">{a.description}</div>
                </div>
                <button
                  type="button"
                  className={`ui-btn ui-btn-ghost settings-key${capturing === a.id ? ' capturing' : ''}`}
                  title="点击后按下新的组合键（Esc 取消）"
                  data-testid={`hotkey-${a.id}`}
                  onClick={() => {
                    setMessage('');
                    setCapturing(a.id);
                  }}
                >
                  {capturing === a.id ? '请按下快捷键…' : formatHotkey(shortcuts[a.id])}
                </button>
              </div>
            ))}
          </section>

          {message ? (
            <div className="ui-dialog-error" role="alert" data-testid="preferences-message">
              {message}
            </div>
          ) : null}
        </div>

        <div className="settings-prefs-foot">
          <span className="settings-muted">模型下载走真实通道，可关闭窗口后台继续</span>
          <div className="settings-prefs-btns">
            <button
              type="button"
              className="ui-btn ui-btn-ghost"
              onClick={() => {
                onClose();
                shell.navigate({ page: 'settings' });
              }}
            >
              全部设置 ›
            </button>
            <button type="button" className="ui-btn ui-btn-ghost" onClick={() => void restore()}>
              恢复默认
            </button>
            <button type="button" className="ui-btn ui-btn-primary" onClick={onClose}>
              完成
            </button>
          </div>
        </div>
      </div>
      {download ? (
        <div onClick={(e) => e.stopPropagation()}>
          <ModelDownloadDialog
            open
            kind={download}
            onClose={() => setDownload(null)}
            onReady={() => void checkModels()}
          />
        </div>
      ) : null}
    </div>
  );
}
