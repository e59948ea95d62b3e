// The notification list beside the title bar, toggled from the account menu. A frame until the
// messaging area fills it.

import { LAYERS } from '../../shared/ui';

export function NotificationPanel({ open, onClose }: { open: boolean; onClose: () => void }) {
  if (!open) return null;
  return (
    <aside className="shell-panel" style={{ zIndex: LAYERS.PANEL }} data-testid="notification-panel" aria-label="通知">
      <div className="shell-panel-head">
        <h3>通知</h3>
        <button type="button" className="shell-dialog-x" aria-label="关闭" onClick={onClose}>
          ✕
        </button>
      </div>
      <p className="shell-muted">暂无通知</p>
    </aside>
  );
}
