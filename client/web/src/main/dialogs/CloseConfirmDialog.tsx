// The close confirmation: exit or stay in the tray, optionally storing the choice as the close
// strategy first ("不再提示", off at each opening). Dismissing it any other way (its ×, Escape, a
// click outside) calls `onDismiss`, which withdraws the back end's pending request.

import * as cmd from '../../generated/commands';
import { useEffect, useState } from 'react';
import { LAYERS } from '../../shared/ui';
import { DialogFrame } from './DialogFrame';

export function CloseConfirmDialog({
  open,
  onChosen,
  onDismiss,
}: {
  open: boolean;
  onChosen: () => void;
  onDismiss: () => void;
}) {
  const [remember, setRemember] = useState(false);
  // Without a tray host the back end minimises the window instead of hiding it.
  const [noTray, setNoTray] = useState(false);
  useEffect(() => {
    if (!open) return;
    setRemember(false);
    let live = true;
    cmd.trayShown().then(
      (shown) => live && setNoTray(!shown),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [open]);

  async function choose(action: 'exit' | 'tray'): Promise<void> {
    if (remember) await cmd.setWindowCloseStrategy({ strategy: action }).catch(() => {});
    onChosen();
    await cmd.confirmWindowClose({ action }).catch(() => {});
  }

  return (
    <DialogFrame open={open} title="确定要退出吗？" onClose={onDismiss} layer={LAYERS.CONFIRM} testId="close-confirm">
      <p className="ui-dialog-text">点击关闭按钮后，应用会驻留托盘继续运行。</p>
      {noTray ? (
        <p className="ui-dialog-text" data-testid="no-tray">
          当前桌面没有系统托盘，选择“最小化到托盘”将最小化窗口。
        </p>
      ) : null}
      <label className="shell-check">
        <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
        不再提示
      </label>
      <div className="ui-dialog-actions">
        <button type="button" className="ui-btn ui-btn-ghost" onClick={() => void choose('exit')}>
          直接退出
        </button>
        <button type="button" className="ui-btn ui-btn-primary" onClick={() => void choose('tray')}>
          最小化到托盘
        </button>
      </div>
    </DialogFrame>
  );
}
