// The private-message and system-message overlay (the messages area). Closing it clears the open
// session and the pending peer (the shell then shows the home page).

export { MessagesOverlay, type MessagesOverlayProps } from '../../areas/messages';
