// The area's modal box: a mask whose click closes (unless told not to), a titled dialog, Escape.

import { useRef, type ReactNode } from 'react';
import { LAYERS, useModal } from '../../shared/ui';

export type ShowToast = (message: string, type?: 'info' | 'success' | 'error') => void;

export interface BoxProps {
  title: string;
  subtitle?: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  layer?: number;
  escape?: boolean;
  maskCloses?: boolean;
  testId: string;
  closeGlyph?: string;
}

export function Box({
  title,
  subtitle,
  onClose,
  children,
  layer = LAYERS.DIALOG,
  escape = true,
  maskCloses = true,
  testId,
  closeGlyph,
}: BoxProps) {
  const box = useRef<HTMLDivElement>(null);
  useModal(true, box, { onEscape: onClose, escape });
  const titleId = `work-title-${testId}`;
  return (
    <div
      className="ui-mask"
      style={{ zIndex: layer }}
      onClick={() => maskCloses && onClose()}
      data-testid={`${testId}-mask`}
    >
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className="ui-dialog work-dialog"
        data-testid={testId}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="work-dialog-head">
          <h3 id={titleId} className="ui-dialog-title">
            {title}
          </h3>
          {closeGlyph ? (
            <button type="button" className="work-x" aria-label="关闭" onClick={onClose}>
              {closeGlyph}
            </button>
          ) : null}
        </div>
        {subtitle ? <div className="work-sub">{subtitle}</div> : null}
        {children}
      </div>
    </div>
  );
}

export const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);
