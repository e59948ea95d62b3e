// A dialog whose area module loads on its first opening. Until then nothing is mounted; from then
// on the dialog stays mounted (closed or open) as a statically imported one would, so its own
// state survives a close. The module shows as soon as it arrives (no Suspense fallback, whose
// reveal React throttles).
//
//   export const PreferencesDialog = lazyDialog(() => import('../../areas/settings/PreferencesDialog').then((m) => m.PreferencesDialog));

import { useEffect, useState, type ComponentType } from 'react';
import { lazyModule, useLazyModule } from '../lazyModule';

export function lazyDialog<P extends { open: boolean }>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  const mod = lazyModule(load, { retry: true });
  return function LazyDialog(props: P) {
    const [opened, setOpened] = useState(props.open);
    const wanted = opened || props.open;
    useEffect(() => {
      if (props.open) setOpened(true);
    }, [props.open]);
    // Loads while open, so each opening after a failure tries again.
    useLazyModule(mod, props.open);
    const Dialog = mod.value;
    if (!wanted || !Dialog) return null;
    return <Dialog {...props} />;
  };
}
