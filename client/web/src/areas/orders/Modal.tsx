// The area's modal frame: a dimmed backdrop, a title with "✕"; Escape, the backdrop and "✕" close
// it except while `busy` (a request runs). Focus stays inside and returns to the opener. Plus the
// label and value rows the area's dialogs show.

import { useRef, type ReactNode } from 'react';
import { LAYERS, useModal } from '../../shared/ui';

export interface ModalProps {
  title: string;
  subtitle?: ReactNode;
  busy?: boolean;
  onClose(): void;
  children: ReactNode;
  testId?: string;
  wide?: boolean;
  layer?: number;
}

export function OrdersModal({
  title,
  subtitle,
  busy = false,
  onClose,
  children,
  testId,
  wide,
  layer = LAYERS.DIALOG,
}: ModalProps) {
  const box = useRef<HTMLDivElement>(null);
  const close = () => {
    if (!busy) onClose();
  };
  useModal(true, box, { onEscape: close });
  return (
    <div className="ord-mask" style={{ zIndex: layer }} onClick={close}>
      <div
        ref={box}
        className={`ord-modal${wide ? ' wide' : ''}`}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        data-testid={testId}
        onClick={(e) => e.stopPropagation()}
      >
        <header className="ord-modal-head">
          <h3>{title}</h3>
          <button type="button" className="ord-x" aria-label="关闭" onClick={close} disabled={busy}>
            ✕
          </button>
        </header>
        {subtitle ? <p className="ord-sub">{subtitle}</p> : null}
        {children}
      </div>
    </div>
  );
}

/** Reads an error's message, else the fallback. */
export const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

/** Label and value rows. */
export function InfoRows({ rows }: { rows: Array<[string, ReactNode]> }) {
  return (
    <dl className="ord-rows">
      {rows.map(([k, v]) => (
        <div key={k} className="ord-row">
          <dt>{k}</dt>
          <dd>{v}</dd>
        </div>
      ))}
    </dl>
  );
}
