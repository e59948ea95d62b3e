// The support area: the support client, the support center page and its unread counter.
// Other areas import from here only.

export {
  listAfterSales,
  listConversations,
  type AfterSalesRequest,
  type SupportConversation,
  type SupportMessage,
} from './api';
export { recountUnread, unreadTotal } from './unread';

declare module '../../platform/services' {
  interface ServiceSlots {
    supportUnread: 'signedIn';
  }
}
