// The modal frame of the shell's dialogs: mask, title, close button; Escape and the mask close it.
//
//   <DialogFrame open={open} title="设置" onClose={close}>…</DialogFrame>

import { useRef, type ReactNode } from 'react';
import { LAYERS, useModal } from '../../shared/ui';

export interface DialogFrameProps {
  open: boolean;
  title: string;
  onClose: () => void;
  children?: ReactNode;
  layer?: number;
  /** False while the dialog must stay (a request running). */
  closable?: boolean;
  testId?: string;
}

export function DialogFrame({
  open,
  title,
  onClose,
  children,
  layer = LAYERS.DIALOG,
  closable = true,
  testId,
}: DialogFrameProps) {
  const box = useRef<HTMLDivElement>(null);
  useModal(open, box, { onEscape: onClose, escape: closable });
  if (!open) return null;
  const titleId = `dialog-title-${testId ?? 'frame'}`;
  return (
    <div className="ui-mask" style={{ zIndex: layer }} onClick={() => closable && onClose()}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className="ui-dialog shell-dialog"
        data-testid={testId}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="shell-dialog-head">
          <h3 id={titleId} className="ui-dialog-title">
            {title}
          </h3>
          {closable ? (
            <button type="button" className="shell-dialog-x" aria-label="关闭" onClick={onClose}>
              ✕
            </button>
          ) : null}
        </div>
        {children}
      </div>
    </div>
  );
}

/** The body of a dialog whose area has not filled it yet. */
export function DialogPlaceholder({ title, onClose }: { title: string; onClose: () => void }) {
  return (
    <DialogFrame open title={title} onClose={onClose} testId="dialog-placeholder">
      <p className="ui-dialog-text">{title}</p>
    </DialogFrame>
  );
}
