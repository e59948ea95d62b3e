// The frame of the account dialog's sub-dialogs: over the account dialog, closed by Escape (the
// innermost dialog first), the backdrop and "✕".

import { useRef, type ReactNode } from 'react';
import { LAYERS, useModal } from '../../../shared/ui';

export function SubDialog({
  title,
  onClose,
  children,
  testId,
}: {
  title: string;
  onClose: () => void;
  children: ReactNode;
  testId: string;
}) {
  const box = useRef<HTMLDivElement>(null);
  useModal(true, box, { onEscape: onClose });
  const titleId = `${testId}-title`;
  return (
    <div
      className="ui-mask"
      style={{ zIndex: LAYERS.DIALOG_OVER }}
      onClick={(e) => {
        e.stopPropagation();
        onClose();
      }}
    >
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className="ui-dialog shell-dialog account-sub"
        data-testid={testId}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="shell-dialog-head">
          <h3 id={titleId} className="ui-dialog-title">
            {title}
          </h3>
          <button type="button" className="shell-dialog-x" aria-label="关闭" onClick={onClose}>
            ✕
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}

/** Message text of a failure, or the fallback. */
export function failureText(e: unknown, fallback: string): string {
  if (e instanceof Error && e.message) return e.message;
  if (typeof e === 'string' && e) return e;
  return fallback;
}
