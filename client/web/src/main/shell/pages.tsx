// Shows the current page: its area's module, loaded on first use, or a neutral placeholder with the
// page's title while no area fills the page. Each shown page's root carries `data-page-root`.
//
// Modules are kept once loaded and rendered straight away; a page whose module is still loading
// shows an empty loading box until it arrives (no Suspense: React holds a suspended tree back
// for a throttle period after its fallback shows, which delays every first opening).

import { useEffect, useReducer, type ComponentType } from 'react';
import type { PageKey, PageProps } from '../../platform';
import { PAGE_BY_KEY } from './pageTable';

export function PagePlaceholder({ pageKey }: { pageKey: PageKey }) {
  return (
    <div className="shell-placeholder" data-testid="page-placeholder" data-page={pageKey}>
      <h2>{PAGE_BY_KEY[pageKey].title}</h2>
    </div>
  );
}

type PageComponent = ComponentType<PageProps<unknown>>;
type Loaded = { component: PageComponent } | { error: unknown };

const loaded = new Map<PageKey, Loaded>();
const loading = new Map<PageKey, Promise<void>>();

/** Starts loading a page's module (once); resolves when it is loaded or has failed. */
export function preloadPage(key: PageKey): Promise<void> {
  const load = PAGE_BY_KEY[key].load as (() => Promise<{ default: PageComponent }>) | undefined;
  if (!load || loaded.has(key)) return Promise.resolve();
  let p = loading.get(key);
  if (!p) {
    p = load().then(
      (m) => void loaded.set(key, { component: m.default }),
      (error: unknown) => void loaded.set(key, { error }),
    );
    p.finally(() => loading.delete(key)).catch(() => {});
    loading.set(key, p);
  }
  return p;
}

export function PageView({ pageKey, params }: { pageKey: PageKey; params: unknown }) {
  const [, arrived] = useReducer((n: number) => n + 1, 0);
  const hasLoad = !!PAGE_BY_KEY[pageKey].load;
  const state = loaded.get(pageKey);
  // Decided at render: the module may arrive (through another opening) before the effect runs,
  // and this view must still render again then.
  const missing = hasLoad && !state;
  useEffect(() => {
    if (!missing) return;
    let current = true;
    void preloadPage(pageKey).then(() => {
      if (current) arrived();
    });
    return () => {
      current = false;
    };
  }, [pageKey, missing]);
  // A module that failed to load is the nearest error boundary's to show, as a failed lazy page was.
  if (state && 'error' in state) throw state.error;
  const Component = state?.component;
  return (
    <div className="page-root" data-page-root={pageKey}>
      {!hasLoad ? (
        <PagePlaceholder pageKey={pageKey} />
      ) : Component ? (
        <Component params={params ?? {}} />
      ) : (
        <div className="shell-page-loading" data-testid="page-loading" />
      )}
    </div>
  );
}
