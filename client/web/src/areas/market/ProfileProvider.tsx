// Provides the shell's partner-profile lookup for its openings by user id (chats, follow lists and
// invitations, all of a signed-in user).

import { useEffect } from 'react';
import { provide } from '../../platform';
import { profileOfUser } from './api';

export default function ProfileProvider() {
  useEffect(() => provide('partnerProfile', (userId) => profileOfUser(userId)), []);
  return null;
}
