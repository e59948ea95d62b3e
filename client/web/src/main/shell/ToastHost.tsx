// Shows the store's toast: a new message appears at once for 3000 ms (a new one restarts the
// timer); 200 ms after it hides the store's toast is cleared.

import { useEffect, useRef, useState } from 'react';
import { useAppStore } from '../../shared/store';
import { LAYERS } from '../../shared/ui';

export const TOAST_MS = 3000;
export const TOAST_CLEAR_MS = 200;

const TYPES: Record<string, { icon: string; color: string }> = {
  info: { icon: 'fa-circle-info', color: '#a78bfa' },
  success: { icon: 'fa-circle-check', color: '#10b981' },
  error: { icon: 'fa-circle-exclamation', color: '#f87171' },
  warning: { icon: 'fa-triangle-exclamation', color: '#f59e0b' },
};

export function ToastHost() {
  const store = useAppStore();
  const [shown, setShown] = useState<{ message: string; type: string } | null>(null);
  const [visible, setVisible] = useState(false);
  const hideTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const clearTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => {
    const show = (message: string, type: string) => {
      clearTimeout(hideTimer.current);
      clearTimeout(clearTimer.current);
      setShown({ message, type });
      setVisible(true);
      hideTimer.current = setTimeout(() => {
        setVisible(false);
        clearTimer.current = setTimeout(() => store.getState().actions.ui.clearToast(), TOAST_CLEAR_MS);
      }, TOAST_MS);
    };
    const initial = store.getState().ui;
    if (initial.toastMessage) show(initial.toastMessage, initial.toastType);
    const off = store.subscribe((s, prev) => {
      if (s.ui === prev.ui || !s.ui.toastMessage) return;
      // A toast call replaces the ui section without touching its other fields.
      const otherChanged =
        s.ui.isCloseConfirmModalOpen !== prev.ui.isCloseConfirmModalOpen || s.ui.rechargeOpen !== prev.ui.rechargeOpen;
      const toastChanged = s.ui.toastMessage !== prev.ui.toastMessage || s.ui.toastType !== prev.ui.toastType;
      if (toastChanged || !otherChanged) show(s.ui.toastMessage, s.ui.toastType);
    });
    return () => {
      off();
      clearTimeout(hideTimer.current);
      clearTimeout(clearTimer.current);
    };
  }, [store]);

  if (!shown || !visible) return null;
  const t = TYPES[shown.type] ?? TYPES['info']!;
  return (
    <div
      className="shell-toast"
      role="status"
      data-type={TYPES[shown.type] ? shown.type : 'info'}
      style={{ zIndex: LAYERS.TOP }}
    >
      <i className={`fas ${t.icon}`} style={{ color: t.color }} aria-hidden="true" />
      <span>{shown.message}</span>
    </div>
  );
}
