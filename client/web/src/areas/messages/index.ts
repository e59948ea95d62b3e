// The messages area: the chat and system-message calls, the shared chat socket, the notification
// panel the shell shows beside its title bar.

export { listAnnouncements, markAnnouncementRead, markAllAnnouncementsRead, type Announcement, type SystemList } from './api';
export { NotificationPanel } from './NotificationPanel';
export { MessagesOverlay, type MessagesOverlayProps } from './MessagesOverlay';
