// The messages area: the system-message calls other areas read and the notification panel the
// shell shows beside its title bar (the overlay and the unread counter load lazily by path).

export {
  listAnnouncements,
  markAnnouncementRead,
  markAllAnnouncementsRead,
  type Announcement,
  type SystemList,
} from './api';
export { NotificationPanel } from './NotificationPanel';
