// What every modal dialog does: focus moves into it when it opens (to the given element, else the
// first focusable one) and back to the opener when it closes, Tab stays inside, and Escape calls
// the close handler unless `escape` is false; of stacked dialogs only the innermost answers. Enter during an IME composition is never a submit.
//
//   const box = useRef<HTMLDivElement>(null);
//   useModal(open, box, { onEscape: onCancel, initialFocus: cancelRef });
//   <input onKeyDown={(e) => { if (isEnterSubmit(e)) submit(); }} />

import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type RefObject } from 'react';

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export interface ModalOptions {
  onEscape?: () => void;
  /** False while Escape must not close (a running download). */
  escape?: boolean;
  initialFocus?: RefObject<HTMLElement | null>;
}

// Open modals, innermost last: only the innermost one answers Escape and keeps Tab.
const openModals: object[] = [];

export function useModal(open: boolean, box: RefObject<HTMLElement | null>, opts: ModalOptions = {}): void {
  const latest = useRef(opts);
  latest.current = opts;

  useEffect(() => {
    if (!open) return;
    const token = {};
    openModals.push(token);
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const first =
      latest.current.initialFocus?.current ?? box.current?.querySelector<HTMLElement>(FOCUSABLE) ?? box.current;
    first?.focus();

    const onKey = (e: KeyboardEvent) => {
      if (openModals[openModals.length - 1] !== token) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        const o = latest.current;
        if (o.escape !== false) o.onEscape?.();
        return;
      }
      if (e.key === 'Tab' && box.current) {
        const items = [...box.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
        if (items.length === 0) return;
        const firstItem = items[0]!;
        const lastItem = items[items.length - 1]!;
        const active = document.activeElement;
        if (e.shiftKey && (active === firstItem || !box.current.contains(active))) {
          e.preventDefault();
          lastItem.focus();
        } else if (!e.shiftKey && (active === lastItem || !box.current.contains(active))) {
          e.preventDefault();
          firstItem.focus();
        }
      }
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      openModals.splice(openModals.indexOf(token), 1);
      if (opener && opener.isConnected) opener.focus();
    };
  }, [open, box]);
}

/** True for an Enter press that should submit: not during an IME composition, not with Shift. */
export function isEnterSubmit(e: ReactKeyboardEvent | KeyboardEvent): boolean {
  const native = 'nativeEvent' in e ? e.nativeEvent : e;
  if (e.key !== 'Enter' || e.shiftKey) return false;
  return !(native.isComposing || native.keyCode === 229);
}
