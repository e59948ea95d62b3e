// The preferences dialog of the title bar. A frame until its area fills it.

import { DialogFrame } from './DialogFrame';

export interface PreferencesDialogProps {
  open: boolean;
  onClose: () => void;
}

export function PreferencesDialog({ open, onClose }: PreferencesDialogProps) {
  return (
    <DialogFrame open={open} title="设置" onClose={onClose} testId="preferences">
      <p className="ui-dialog-text shell-muted">设置</p>
    </DialogFrame>
  );
}
