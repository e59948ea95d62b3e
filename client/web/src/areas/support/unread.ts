// The support unread total: counted from the conversation list at once and every 60 s while a
// user is signed in; "velq-support-unread-changed" with a number sets it, without one recounts.

import { emit } from '../../shared/events';
import { listConversations, type SupportConversation } from './api';

export const UNREAD_POLL_MS = 60_000;

export const unreadTotal = (list: SupportConversation[]) =>
  list.reduce((sum, c) => sum + Math.max(0, Number(c.unread_user) || 0), 0);

export const announceUnread = (list: SupportConversation[]) => emit('velq-support-unread-changed', unreadTotal(list));

/** Counts once; the total is announced to the title bar. */
export async function recountUnread(): Promise<number> {
  const n = unreadTotal(await listConversations());
  emit('velq-support-unread-changed', n);
  return n;
}
