// The home area: the home page and the newcomer offers.

export { announcementDate, cardPicture } from './rules';
