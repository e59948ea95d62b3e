// A dialog whose area module loads on its first opening. Until then nothing is mounted; from then
// on the dialog stays mounted (closed or open) as a statically imported one would, so its own
// state survives a close. The module shows as soon as it arrives (no Suspense fallback, whose
// reveal React throttles).
//
//   export const PreferencesDialog = lazyDialog(() => import('../../areas/settings/PreferencesDialog').then((m) => m.PreferencesDialog));

import { useEffect, useReducer, useState, type ComponentType } from 'react';

export function lazyDialog<P extends { open: boolean }>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<void> | null = null;
  return function LazyDialog(props: P) {
    const [, arrived] = useReducer((n: number) => n + 1, 0);
    const [opened, setOpened] = useState(props.open);
    const wanted = opened || props.open;
    useEffect(() => {
      if (props.open) setOpened(true);
    }, [props.open]);
    // Decided at render, so a module that arrives before the effect still renders the dialog.
    const missing = wanted && !loaded;
    useEffect(() => {
      if (!missing) return;
      let current = true;
      pending ??= load().then((c) => {
        loaded = c;
      });
      pending.then(
        () => current && arrived(),
        () => {
          pending = null; // the next opening tries again
        },
      );
      return () => {
        current = false;
      };
    }, [missing, props.open]);
    if (!wanted || !loaded) return null;
    const Dialog = loaded;
    return <Dialog {...props} />;
  };
}
