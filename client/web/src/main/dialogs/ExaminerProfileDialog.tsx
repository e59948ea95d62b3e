// The examiner profile editor (signed-in only). A frame until its area fills it.

import { DialogFrame } from './DialogFrame';

export interface ExaminerProfileDialogProps {
  open: boolean;
  onClose: () => void;
  profile?: unknown;
}

export function ExaminerProfileDialog({ open, onClose }: ExaminerProfileDialogProps) {
  return (
    <DialogFrame open={open} title="考官资料" onClose={onClose} testId="examiner-profile">
      <p className="ui-dialog-text shell-muted">考官资料</p>
    </DialogFrame>
  );
}
