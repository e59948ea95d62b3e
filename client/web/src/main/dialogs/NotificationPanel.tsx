// The notification list beside the title bar, toggled from the account menu (the messages area,
// loaded on first opening).
import { lazyDialog } from './lazyDialog';

export const NotificationPanel = lazyDialog<{ open: boolean; onClose: () => void }>(() =>
  import('../../areas/messages').then((m) => m.NotificationPanel),
);
