// Shows the current page: its area's module, loaded on first use, or a neutral placeholder with the
// page's title while no area fills the page. Each shown page's root carries `data-page-root`.
//
// Modules are kept once loaded and rendered straight away; a page whose module is still loading
// shows an empty loading box until it arrives (no Suspense: React holds a suspended tree back
// for a throttle period after its fallback shows, which delays every first opening).

import type { ComponentType } from 'react';
import type { PageKey, PageProps } from '../../platform';
import { lazyModule, useLazyModule, type LazyModule } from '../lazyModule';
import { PAGE_BY_KEY } from './pageTable';

export function PagePlaceholder({ pageKey }: { pageKey: PageKey }) {
  return (
    <div className="shell-placeholder" data-testid="page-placeholder" data-page={pageKey}>
      <h2>{PAGE_BY_KEY[pageKey].title}</h2>
    </div>
  );
}

type PageComponent = ComponentType<PageProps<unknown>>;

const modules = new Map<PageKey, LazyModule<PageComponent>>();

function pageModule(key: PageKey): LazyModule<PageComponent> | undefined {
  const load = PAGE_BY_KEY[key].load as (() => Promise<{ default: PageComponent }>) | undefined;
  if (!load) return undefined;
  let m = modules.get(key);
  if (!m) {
    m = lazyModule(() => load().then((x) => x.default), { retry: false });
    modules.set(key, m);
  }
  return m;
}

/** Starts loading a page's module (once); resolves when it is loaded or has failed. */
export function preloadPage(key: PageKey): Promise<void> {
  return pageModule(key)?.load() ?? Promise.resolve();
}

export function PageView({ pageKey, params }: { pageKey: PageKey; params: unknown }) {
  const mod = pageModule(pageKey);
  useLazyModule(mod, true);
  // A module that failed to load is the nearest error boundary's to show, as a failed lazy page was.
  if (mod?.failed) throw mod.error;
  const Component = mod?.value;
  return (
    <div className="page-root" data-page-root={pageKey}>
      {!mod ? (
        <PagePlaceholder pageKey={pageKey} />
      ) : Component ? (
        <Component params={params ?? {}} />
      ) : (
        <div className="shell-page-loading" data-testid="page-loading" />
      )}
    </div>
  );
}
