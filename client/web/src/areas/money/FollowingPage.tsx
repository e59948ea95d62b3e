// The "following" page of the main window.
import { useCallback } from 'react';
import { useShell } from '../../platform';
import { useApp } from '../../shared/store';
import type { ShowToast } from './ExchangeDialog';
import { FollowingPage } from './SocialLists';
import './money.css';

export default function FollowingShellPage() {
  const shell = useShell();
  const toast = useApp((s) => s.actions.ui.showToast);
  const showToast: ShowToast = useCallback((message, type = 'info') => toast({ message, type }), [toast]);
  return (
    <FollowingPage
      onBack={() => shell.openPersonalCenter()}
      onOpenProfile={(u) => void shell.openFollowedProfile(u)}
      showToast={showToast}
    />
  );
}
