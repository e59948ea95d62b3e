// Opens the real-name dialog: in "login-prompt" mode once per signed-in user who is not verified
// (unless dismissed for this session), in "operation-required" mode on
// "identity-verification-required" (precedence); a change of user closes it and rejects the
// waiting calls.
//
//   <RealNameHost ready={sessionChecked} />

import { useEffect, useRef, useState } from 'react';
import { on } from '../../shared/events';
import { IDENTITY_CANCELLED, IDENTITY_EVENT, type VerificationHooks } from '../../shared/session';
import { useApp } from '../../shared/store';
import { identityPromptDismissed, RealNameDialog, type RealNameMode } from './RealNameDialog';

interface Open {
  mode: RealNameMode;
  hooks: VerificationHooks | null;
}

export function RealNameHost({ ready }: { ready: boolean }) {
  const user = useApp((s) => s.auth.user);
  const [open, setOpen] = useState<Open | null>(null);
  const current = useRef<Open | null>(null);
  current.current = open;
  const promptedFor = useRef<number | null>(null);
  const lastUserId = useRef<number | null>(null);

  useEffect(
    () =>
      on(IDENTITY_EVENT, (detail) => {
        const hooks = detail ?? null;
        const prev = current.current;
        if (prev?.hooks && prev.hooks !== hooks) prev.hooks.reject(new Error(IDENTITY_CANCELLED));
        setOpen({ mode: 'operation-required', hooks });
      }),
    [],
  );

  useEffect(() => {
    const id = user ? user.id : null;
    if (lastUserId.current !== null && id !== lastUserId.current) {
      current.current?.hooks?.reject(new Error(IDENTITY_CANCELLED));
      setOpen(null);
    }
    lastUserId.current = id;
    if (!user || !ready || user.identity_verified || promptedFor.current === user.id || identityPromptDismissed())
      return;
    promptedFor.current = user.id;
    setOpen((o) => o ?? { mode: 'login-prompt', hooks: null });
  }, [user, ready]);

  return <RealNameDialog mode={open?.mode ?? null} hooks={open?.hooks ?? null} onClose={() => setOpen(null)} />;
}
