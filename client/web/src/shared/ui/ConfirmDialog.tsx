// The shared confirmation dialog: modal, labelled by its title, cancel focused on open; Escape
// and a click on the mask cancel.
//
//   <ConfirmDialog open={open} title="删除这个来源？" tone="danger" confirmText="删除"
//     onConfirm={remove} onCancel={() => setOpen(false)} />

import { useRef } from 'react';
import { useModal } from './dialog';
import { LAYERS } from './layers';

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  description?: string;
  confirmText?: string;
  cancelText?: string;
  tone?: 'default' | 'danger';
  /** Disables both buttons while the confirmed action runs. */
  busy?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog({
  open,
  title,
  description,
  confirmText = '确定',
  cancelText = '取消',
  tone = 'default',
  busy = false,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  useModal(open, box, { onEscape: onCancel, initialFocus: cancel });
  if (!open) return null;
  return (
    <div className="ui-mask" style={{ zIndex: LAYERS.CONFIRM }} onClick={onCancel} data-testid="confirm-mask">
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby="confirm-dialog-title"
        aria-describedby={description ? 'confirm-dialog-description' : undefined}
        className="ui-dialog"
        onClick={(e) => e.stopPropagation()}
      >
        <h3 id="confirm-dialog-title" className="ui-dialog-title">
          {title}
        </h3>
        {description ? (
          <p id="confirm-dialog-description" className="ui-dialog-text">
            {description}
          </p>
        ) : null}
        <div className="ui-dialog-actions">
          <button ref={cancel} type="button" className="ui-btn ui-btn-ghost" onClick={onCancel} disabled={busy}>
            {cancelText}
          </button>
          <button
            type="button"
            className={tone === 'danger' ? 'ui-btn ui-btn-danger' : 'ui-btn ui-btn-primary'}
            onClick={onConfirm}
            disabled={busy}
          >
            {confirmText}
          </button>
        </div>
      </div>
    </div>
  );
}
