// The quick-order resume bar and dialog the order center shows for an unfinished request: the
// bar sums it up with its closing countdown and "继续"; the dialog holds the wizard in resume mode.

import { useRef } from 'react';
import { DeadlineCountdown } from '../../shared/list';
import { LAYERS, useModal } from '../../shared/ui';
import { QUICK_MODE_LABELS, type QuickOrderRequest } from './quick';
import { Wizard } from './Wizard';
import './rides.css';

export interface ResumeBarProps {
  request: QuickOrderRequest;
  onResume(): void;
  onExpire(): void;
}

export function ResumeBar({ request: r, onResume, onExpire }: ResumeBarProps) {
  const summary = [
    r.game,
    `${r.quantity_hours} 小时`,
    `需 ${r.required_companions} 位陪玩`,
    `参考价 ${r.ref_price_stones} 灵石`,
    QUICK_MODE_LABELS[r.mode],
  ].join(' · ');
  return (
    <div className="ride-card quick-resume" data-testid="quick-resume-bar">
      <div className="ride-card-head">
        <b>继续未完成的快速下单</b>
        <span className="ride-muted">{summary}</span>
        <span style={{ marginLeft: 'auto' }}>
          剩余 <DeadlineCountdown deadline={r.expires_at} onExpire={onExpire} />
        </span>
        <button type="button" className="ui-btn ui-btn-primary" onClick={onResume}>
          继续
        </button>
      </div>
    </div>
  );
}

export interface ResumeDialogProps {
  onClose(): void;
}

export function ResumeDialog({ onClose }: ResumeDialogProps) {
  const box = useRef<HTMLDivElement>(null);
  useModal(true, box, { onEscape: onClose });
  return (
    <div className="ui-mask" style={{ zIndex: LAYERS.DIALOG }}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label="继续未完成的快速下单"
        className="ui-dialog quick-resume-dialog"
        data-testid="quick-resume-dialog"
      >
        <header className="wz-doc-head">
          <h3 className="ui-dialog-title">继续未完成的快速下单</h3>
          <button type="button" className="ui-btn ui-btn-ghost" onClick={onClose}>
            关闭
          </button>
        </header>
        <Wizard resume onExit={onClose} onOpenOrders={onClose} />
      </div>
    </div>
  );
}
