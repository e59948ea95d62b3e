// The model sources dialog. A frame until its area fills it.

import { DialogFrame } from './DialogFrame';

export interface ModelSourcesDialogProps {
  open: boolean;
  onClose: () => void;
}

export function ModelSourcesDialog({ open, onClose }: ModelSourcesDialogProps) {
  return (
    <DialogFrame open={open} title="模型来源" onClose={onClose} testId="model-sources">
      <p className="ui-dialog-text shell-muted">模型来源</p>
    </DialogFrame>
  );
}
