// The area's dialog box: Escape and a click outside close it unless it is busy.

import { useRef, type ReactNode } from 'react';
import { LAYERS, useModal } from '../../shared/ui';
import './channel.css';

export function Dialog({
  title,
  onClose,
  children,
  testId,
  busy = false,
}: {
  title: string;
  onClose: () => void;
  children: ReactNode;
  testId: string;
  busy?: boolean;
}) {
  const box = useRef<HTMLDivElement>(null);
  const close = () => {
    if (!busy) onClose();
  };
  useModal(true, box, { onEscape: close });
  return (
    <div className="ui-mask" style={{ zIndex: LAYERS.DIALOG }} onMouseDown={close}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="ui-dialog chn-dialog"
        data-testid={testId}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <h3 className="ui-dialog-title">{title}</h3>
        {children}
      </div>
    </div>
  );
}

export const errorText = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);
