// The persona editor. A frame until its area fills it.

import { DialogFrame } from './DialogFrame';

export interface PersonaEditorDialogProps {
  open: boolean;
  onClose: () => void;
  agentId?: string | null;
}

export function PersonaEditorDialog({ open, onClose }: PersonaEditorDialogProps) {
  return (
    <DialogFrame open={open} title="编辑人设" onClose={onClose} testId="persona-editor">
      <p className="ui-dialog-text shell-muted">编辑人设</p>
    </DialogFrame>
  );
}
