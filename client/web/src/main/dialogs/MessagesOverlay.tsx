// The private-message and system-message overlay. A frame until the messaging area fills it;
// closing it clears the open session and the pending peer (the shell then shows the home page).

import { DialogFrame } from './DialogFrame';

export interface MessagesOverlayProps {
  open: boolean;
  onClose: () => void;
  onOpenSupport: () => void;
}

export function MessagesOverlay({ open, onClose, onOpenSupport }: MessagesOverlayProps) {
  return (
    <DialogFrame open={open} title="消息中心" onClose={onClose} testId="messages-overlay">
      <p className="ui-dialog-text shell-muted">选择左侧会话开始聊天</p>
      <div className="ui-dialog-actions">
        <button type="button" className="ui-btn ui-btn-ghost" onClick={onOpenSupport}>
          联系客服
        </button>
        <button type="button" className="ui-btn ui-btn-primary" onClick={onClose}>
          关闭消息中心
        </button>
      </div>
    </DialogFrame>
  );
}
