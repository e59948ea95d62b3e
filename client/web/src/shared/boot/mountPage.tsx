// Starts a page: the session guard before any request, the API-origin lookup where the page asks
// for it, then the page root inside its own store.
//
//   mountPage('login', <LoginRoot />, { originLookup: true });

import { StrictMode, type ReactElement } from 'react';
import { createRoot } from 'react-dom/client';
import { inShell } from '../bridge';
import { installSessionGuard, resolveOriginOverride } from '../session';
import { createAppStore, StoreProvider, type AppStore } from '../store';

export interface MountOptions {
  originLookup: boolean;
}

export async function mountPage(label: string, root: (store: AppStore) => ReactElement, opts: MountOptions): Promise<void> {
  if (import.meta.env.DEV && !inShell()) {
    const { installDevBridge } = await import('./devBridge');
    await installDevBridge(label);
  }
  installSessionGuard();
  if (opts.originLookup) void resolveOriginOverride();
  const store = createAppStore();
  const el = document.getElementById('root');
  if (!el) return;
  createRoot(el).render(
    <StrictMode>
      <StoreProvider store={store}>{root(store)}</StoreProvider>
    </StrictMode>,
  );
}
