// The recharge dialog of the shell's recharge entry: the money area's dialog, loaded with its
// chunk on first opening. After a payment it calls onRecharged so the shell refreshes the balance.

import { lazy, Suspense, useCallback } from 'react';
import { useApp, type ToastType } from '../../shared/store';

const AreaRechargeDialog = lazy(() => import('../../areas/money').then((m) => ({ default: m.RechargeDialog })));

export interface RechargeDialogProps {
  open: boolean;
  onClose: () => void;
  onRecharged?: () => Promise<void> | void;
}

export function RechargeDialog({ open, onClose, onRecharged }: RechargeDialogProps) {
  const showToast = useApp((s) => s.actions.ui.showToast);
  const onToast = useCallback((message: string, type: ToastType = 'info') => showToast({ message, type }), [showToast]);
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <AreaRechargeDialog open onClose={onClose} onToast={onToast} onBalanceUpdated={onRecharged} />
    </Suspense>
  );
}
