// The recharge dialog; after a recharge it calls onRecharged so the shell refreshes the balance. A frame until its area fills it.

import { DialogFrame } from './DialogFrame';

export interface RechargeDialogProps {
  open: boolean;
  onClose: () => void;
  onRecharged?: () => void;
}

export function RechargeDialog({ open, onClose }: RechargeDialogProps) {
  return (
    <DialogFrame open={open} title="灵石购买" onClose={onClose} testId="recharge">
      <p className="ui-dialog-text shell-muted">灵石购买</p>
    </DialogFrame>
  );
}
