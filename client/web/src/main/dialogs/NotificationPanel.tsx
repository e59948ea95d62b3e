// The notification list beside the title bar, toggled from the account menu (the messages area).

export { NotificationPanel } from '../../areas/messages';
