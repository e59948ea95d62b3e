// Mounts the services of the page table: "always" ones from the start, "signedIn" ones while a
// user is signed in. Each loads lazily and fails alone (a broken service never takes the shell
// down). Once a service is mounted, a hidden `data-service-ready` marker names its slot.

import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from 'react';
import { ErrorBoundary } from '../../shared/boot';
import { activeServices, type ServiceRecord } from '../../platform/services';

const loaded = new Map<ServiceRecord, LazyExoticComponent<ComponentType>>();

function serviceComponent(s: ServiceRecord): LazyExoticComponent<ComponentType> {
  let c = loaded.get(s);
  if (!c) {
    c = lazy(s.load);
    loaded.set(s, c);
  }
  return c;
}

export function ServiceHost({ services, signedIn }: { services: readonly ServiceRecord[]; signedIn: boolean }) {
  return (
    <>
      {activeServices(services, signedIn).map((s) => {
        const Service = serviceComponent(s);
        return (
          <ErrorBoundary key={s.slot} fallback={null}>
            <Suspense fallback={null}>
              <Service />
              <span hidden data-service-ready={s.slot} />
            </Suspense>
          </ErrorBoundary>
        );
      })}
    </>
  );
}
