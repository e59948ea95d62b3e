// The partner's heartbeat (mounted once by the main window while signed in): while the user's
// partner profile is approved (or has no status) and the stored status is not "offline", the
// status is sent again every 15 s unless a status request is running, and "offline" goes with
// keep-alive when the page hides.

import { useEffect, useState } from 'react';
import { useLatest } from '../../shared/load';
import { useApp, useAppStore } from '../../shared/store';
import { marketApi, type PartnerProfile } from '../market';
import { onlineStatusInFlight, setOnlineStatus } from './api';
import { onProfileChange } from './profileBus';

export const HEARTBEAT_MS = 15_000;
const KNOWN = new Set(['online', 'busy', 'offline']);

export interface HeartbeatInput {
  hasProfile: boolean;
  profileStatus?: string | null;
  profileOnlineStatus?: string | null;
}

/** The heartbeat over a known profile. */
export function useOnlineHeartbeat({ hasProfile, profileStatus, profileOnlineStatus }: HeartbeatInput): void {
  const store = useAppStore();
  const stored = useApp((s) => s.workbench.onlineStatus);
  const active = hasProfile && (!profileStatus || profileStatus === 'approved');

  useEffect(() => {
    if (active && profileOnlineStatus && KNOWN.has(profileOnlineStatus))
      store.getState().actions.workbench.setOnlineStatus(profileOnlineStatus);
  }, [active, profileOnlineStatus, store]);

  useEffect(() => {
    if (!active || stored === 'offline') return;
    const beat = setInterval(() => {
      if (onlineStatusInFlight()) return;
      void setOnlineStatus(store.getState().workbench.onlineStatus);
    }, HEARTBEAT_MS);
    const hide = () => void setOnlineStatus('offline', true);
    window.addEventListener('pagehide', hide);
    return () => {
      clearInterval(beat);
      window.removeEventListener('pagehide', hide);
    };
  }, [active, stored, store]);
}

/** The service: loads the user's own profile when mounted (at sign-in) and follows the workbench's changes. */
export default function OnlineHeartbeat() {
  const [profile, setProfile] = useState<PartnerProfile | null>(null);
  const profileLoads = useLatest<PartnerProfile | null>();
  useEffect(() => {
    void profileLoads.run(() => marketApi.myProfile(), setProfile);
    const offProfile = onProfileChange(setProfile);
    return () => {
      profileLoads.cancel();
      offProfile();
    };
  }, [profileLoads]);
  useOnlineHeartbeat({
    hasProfile: !!profile,
    profileStatus: profile?.status ?? null,
    profileOnlineStatus: profile?.online_status ?? null,
  });
  return <span hidden data-testid="online-heartbeat" />;
}
