// The area's modal frame: a dimmed backdrop (a click on it closes), Escape closes, focus kept.

import { useRef, type ReactNode } from 'react';
import { useModal } from '../../shared/ui';

export function HallModal({
  title,
  tag,
  subtitle,
  onClose,
  children,
  testId,
}: {
  title: string;
  tag?: string;
  subtitle?: string;
  onClose(): void;
  children: ReactNode;
  testId?: string;
}) {
  const box = useRef<HTMLDivElement>(null);
  useModal(true, box, { onEscape: onClose });
  return (
    <div className="ex-mask" onClick={onClose}>
      <div
        ref={box}
        className="ex-modal"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        data-testid={testId}
        onClick={(e) => e.stopPropagation()}
      >
        <h3>
          {title} {tag ? <span className="ex-chip">{tag}</span> : null}
        </h3>
        {subtitle ? <p className="ex-hint">{subtitle}</p> : null}
        {children}
      </div>
    </div>
  );
}
