// The area's dialog box and its confirmation state.

import { useRef, useState, type ReactNode } from 'react';
import { ConfirmDialog, LAYERS, useModal } from '../../shared/ui';

export function Modal({
  title,
  onClose,
  children,
  testId,
  wide = false,
}: {
  title: string;
  onClose: () => void;
  children: ReactNode;
  testId: string;
  wide?: boolean;
}) {
  const box = useRef<HTMLDivElement>(null);
  useModal(true, box, { onEscape: onClose });
  return (
    <div className="ui-mask" style={{ zIndex: LAYERS.DIALOG }} onClick={onClose}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className={`ui-dialog vh-dialog${wide ? ' wide' : ''}`}
        data-testid={testId}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="vh-dialog-head">
          <h3 className="ui-dialog-title">{title}</h3>
          <button type="button" className="vh-x" aria-label="关闭" onClick={onClose}>
            ×
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}

export interface Confirmation {
  title: string;
  text: string;
  ok: string;
  run: () => Promise<void> | void;
}

/** One confirmation at a time: `ask(…)` shows it, the confirm button runs it and closes. */
export function useConfirm(): [(c: Confirmation) => void, ReactNode] {
  const [c, setC] = useState<Confirmation | null>(null);
  const [busy, setBusy] = useState(false);
  const node = (
    <ConfirmDialog
      open={c !== null}
      title={c?.title ?? ''}
      description={c?.text ?? ''}
      confirmText={c?.ok ?? '确定'}
      tone="danger"
      busy={busy}
      onCancel={() => setC(null)}
      onConfirm={() => {
        if (!c) return;
        setBusy(true);
        void Promise.resolve()
          .then(c.run)
          .finally(() => {
            setBusy(false);
            setC(null);
          });
      }}
    />
  );
  return [setC, node];
}

export const errorText = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);
