// `ui`: the toast, the close confirmation and the recharge dialog.

import { named, type SectionContext } from './common';

export type ToastType = 'info' | 'success' | 'error' | 'warning';

export interface UiState {
  toastMessage: string;
  toastType: ToastType;
  isCloseConfirmModalOpen: boolean;
  rechargeOpen: boolean;
}

export const initialUi = (): UiState => ({
  toastMessage: '',
  toastType: 'info',
  isCloseConfirmModalOpen: false,
  rechargeOpen: false,
});

export function uiActions({ patch }: SectionContext) {
  return {
    showToast: named('ui/showToast', (toast: string | { message: string; type?: ToastType }) =>
      patch('ui', () =>
        typeof toast === 'string'
          ? { toastMessage: toast, toastType: 'info' as ToastType }
          : { toastMessage: toast.message, toastType: toast.type ?? ('info' as ToastType) },
      ),
    ),
    clearToast: named('ui/clearToast', () => patch('ui', () => ({ toastMessage: '', toastType: 'info' as ToastType }))),
    setCloseConfirmModalOpen: named('ui/setCloseConfirmModalOpen', (open: boolean) =>
      patch('ui', () => ({ isCloseConfirmModalOpen: open })),
    ),
    openRecharge: named('ui/openRecharge', () => patch('ui', () => ({ rechargeOpen: true }))),
    closeRecharge: named('ui/closeRecharge', () => patch('ui', () => ({ rechargeOpen: false }))),
  };
}
