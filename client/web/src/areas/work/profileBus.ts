// The workbench tells the always-mounted services (heartbeat) about its copy of the partner profile.

import type { PartnerProfile } from '../market';

type Listener = (p: PartnerProfile | null) => void;
const listeners = new Set<Listener>();

export function onProfileChange(fn: Listener): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

export function publishProfile(p: PartnerProfile | null): void {
  for (const fn of listeners) fn(p);
}
