// Work the shell's openings need from an area that owns it: the partner area looks up a partner
// profile, the channel area sends a try-out invitation. An area provides its function while it
// runs (usually from one of its services); an opening whose provider is missing fails the way a
// failed call does.
//
//   useEffect(() => provide('partnerProfile', (userId) => fetchPartnerProfile(userId)), []);

import type { PartnerProfileRef } from '../shared/events';

export interface ShellProviders {
  /** The partner profile of a user, or null when the user has none. */
  partnerProfile(userId: number): Promise<PartnerProfileRef | null>;
  /** Invites a user to try the voice channel the signed-in user is in. */
  channelInvite(channelId: number, userId: number): Promise<void>;
}

const provided: Partial<ShellProviders> = {};

/** Provides one function; returns the function that withdraws it (only if still the same). */
export function provide<K extends keyof ShellProviders>(name: K, fn: ShellProviders[K]): () => void {
  provided[name] = fn;
  return () => {
    if (provided[name] === fn) delete provided[name];
  };
}

export function provider<K extends keyof ShellProviders>(name: K): ShellProviders[K] | undefined {
  return provided[name];
}
