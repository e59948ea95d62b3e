// The area's modal box: a mask (a click on it closes), a title, "×", and Escape unless told not to.

import { useRef, type ReactNode } from 'react';
import { LAYERS, useModal } from '../../shared/ui';
import './money.css';

/** The layer of the wallet page's ledger and recharge-order overlays. */
export const LIST_LAYER = 1180;

export interface ModalProps {
  open: boolean;
  title: string;
  onClose: () => void;
  children?: ReactNode;
  layer?: number;
  /** Escape closes it (false while a confirmation above it owns Escape). */
  escape?: boolean;
  testId: string;
  wide?: boolean;
  closeGlyph?: string;
}

export function Modal({
  open,
  title,
  onClose,
  children,
  layer = LAYERS.DIALOG,
  escape = true,
  testId,
  wide = false,
  closeGlyph = '×',
}: ModalProps) {
  const box = useRef<HTMLDivElement>(null);
  useModal(open, box, { onEscape: onClose, escape });
  if (!open) return null;
  const titleId = `money-title-${testId}`;
  return (
    <div className="ui-mask" style={{ zIndex: layer }} onClick={onClose} data-testid={`${testId}-mask`}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className={`ui-dialog money-dialog${wide ? ' wide' : ''}`}
        data-testid={testId}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="money-dialog-head">
          <h3 id={titleId} className="ui-dialog-title">
            {title}
          </h3>
          <button type="button" className="money-x" aria-label="关闭" onClick={onClose}>
            {closeGlyph}
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}

export const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);
