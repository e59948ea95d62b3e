// The account settings dialog. A frame until its area fills it.

import { DialogFrame } from './DialogFrame';

export interface AccountSettingsDialogProps {
  open: boolean;
  onClose: () => void;
}

export function AccountSettingsDialog({ open, onClose }: AccountSettingsDialogProps) {
  return (
    <DialogFrame open={open} title="账号设置" onClose={onClose} testId="account-settings">
      <p className="ui-dialog-text shell-muted">账号设置</p>
    </DialogFrame>
  );
}
