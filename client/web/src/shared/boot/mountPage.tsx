// Starts a page: the shared theme, the page's fonts (bundled copies unless a stylesheet URL is
// set; loaded beside the first render), console forwarding on the main and login pages, the session guard before any request, the
// captcha configuration and script on the main and login pages, the
// API-origin lookup where the page asks for it, then the page root inside its error boundary and
// its own store. In WebKitGTK the page draws its own tooltips (tooltips.ts).
//
//   mountPage('login', () => <LoginRoot />, { originLookup: true });

import { StrictMode, type ReactElement } from 'react';
import { createRoot } from 'react-dom/client';
import '../theme/theme.css';
import { inShell } from '../bridge';
import { installSessionGuard, resolveOriginOverride } from '../session';
import { createAppStore, StoreProvider, type AppStore } from '../store';
import { loadPageFonts, type PageFonts } from '../theme/fonts';
import { engineKeepsStaleTooltips, installPageTooltips } from '../ui/tooltips';
import { installCaptchaConfig, loadCaptchaScript } from './captcha';
import { ErrorBoundary } from './ErrorBoundary';
import { followSessionToken } from './followToken';
import { forwardConsole } from './forwardConsole';
import { setPageStore } from './pageStore';

export interface MountOptions {
  originLookup: boolean;
}

interface PageBoot {
  forwardConsole: boolean;
  fonts: PageFonts;
  /** The captcha configuration and script. */
  captcha: boolean;
}

/** What each page document loads besides its own script. */
export const PAGE_BOOT: Readonly<Record<string, PageBoot>> = Object.freeze({
  main: { forwardConsole: true, fonts: { inter: true, icons: true }, captcha: true },
  login: { forwardConsole: true, fonts: { inter: true, icons: false }, captcha: true },
  voice: { forwardConsole: false, fonts: { inter: false, icons: true }, captcha: false },
});

export async function mountPage(
  label: string,
  root: (store: AppStore) => ReactElement,
  opts: MountOptions,
): Promise<void> {
  if (import.meta.env.DEV && !inShell()) {
    const { installDevBridge } = await import('./devBridge');
    await installDevBridge(label);
  }
  const boot = PAGE_BOOT[label];
  if (boot?.forwardConsole) forwardConsole();
  installSessionGuard();
  if (boot?.captcha) {
    installCaptchaConfig();
    loadCaptchaScript();
  }
  if (opts.originLookup) void resolveOriginOverride();
  // The faces load beside the first render (local files, a few milliseconds): holding the render
  // for them made every window's first content wait.
  if (boot) void loadPageFonts(boot.fonts).catch(() => {});
  if (engineKeepsStaleTooltips()) installPageTooltips(document);
  const store = createAppStore();
  setPageStore(store);
  followSessionToken(store);
  const el = document.getElementById('root');
  if (!el) return;
  createRoot(el).render(
    <StrictMode>
      <ErrorBoundary>
        <StoreProvider store={store}>{root(store)}</StoreProvider>
      </ErrorBoundary>
    </StrictMode>,
  );
}
