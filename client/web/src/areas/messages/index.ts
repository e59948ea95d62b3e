// The messages area: the system-message calls other areas read.

export { listAnnouncements, markAnnouncementRead, markAllAnnouncementsRead, type Announcement, type SystemList } from './api';
