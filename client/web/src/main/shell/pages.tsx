// Shows the current page: its area's chunk, loaded on first use, or a neutral placeholder with the
// page's title while no area fills the page. Each shown page's root carries `data-page-root`.

import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from 'react';
import { PAGE_BY_KEY, type PageKey } from './pageTable';
import type { PageProps } from './routes';

export function PagePlaceholder({ pageKey }: { pageKey: PageKey }) {
  return (
    <div className="shell-placeholder" data-testid="page-placeholder" data-page={pageKey}>
      <h2>{PAGE_BY_KEY[pageKey].title}</h2>
    </div>
  );
}

const loaded = new Map<PageKey, LazyExoticComponent<ComponentType<PageProps<unknown>>>>();

function pageComponent(key: PageKey): LazyExoticComponent<ComponentType<PageProps<unknown>>> | null {
  const load = PAGE_BY_KEY[key].load;
  if (!load) return null;
  let c = loaded.get(key);
  if (!c) {
    c = lazy(load);
    loaded.set(key, c);
  }
  return c;
}

export function PageView({ pageKey, params }: { pageKey: PageKey; params: unknown }) {
  const Component = pageComponent(pageKey);
  return (
    <div className="page-root" data-page-root={pageKey}>
      {Component ? (
        <Suspense fallback={<div className="shell-page-loading" data-testid="page-loading" />}>
          <Component params={params ?? {}} />
        </Suspense>
      ) : (
        <PagePlaceholder pageKey={pageKey} />
      )}
    </div>
  );
}
