// Provides the shell's partner-profile lookup for its openings by user id.

import { useEffect } from 'react';
import { provide } from '../../main/shell';
import { profileOfUser } from './api';

export default function ProfileProvider() {
  useEffect(() => provide('partnerProfile', (userId) => profileOfUser(userId)), []);
  return null;
}
