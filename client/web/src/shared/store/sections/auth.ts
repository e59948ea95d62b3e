// `auth`: the session's token and user, and the restore in flight whose result may still apply.

import type { Session, User } from '../../session';
import { named, type SectionContext } from './common';
import { initialChannel } from './channel';
import { initialVoiceHall } from './voiceHall';

export interface AuthState {
  token: string | null;
  user: User | null;
  isLoggedIn: boolean;
  activeRestoreRequestId: number | null;
}

export const initialAuth = (): AuthState => ({
  token: null,
  user: null,
  isLoggedIn: false,
  activeRestoreRequestId: null,
});

export function authActions({ set, get, patch, deps }: SectionContext) {
  let restoreSeq = 0;
  return {
    loginSuccess: named('auth/loginSuccess', (token: string, user: User) =>
      patch('auth', () => ({ token, user, isLoggedIn: true, activeRestoreRequestId: null })),
    ),
    updateUser: named('auth/updateUser', (fields: Partial<User>) =>
      patch('auth', (a) => (a.user ? { user: { ...a.user, ...fields }, activeRestoreRequestId: null } : {})),
    ),
    restoreSession: named('auth/restoreSession', async (): Promise<void> => {
      const id = ++restoreSeq;
      patch('auth', () => ({ activeRestoreRequestId: id }));
      let result: Session | null = null;
      try {
        result = await deps.restore();
      } catch {
        result = null;
      }
      if (get().auth.activeRestoreRequestId !== id) return;
      patch('auth', () =>
        result
          ? { token: result.token, user: result.user, isLoggedIn: true, activeRestoreRequestId: null }
          : { activeRestoreRequestId: null },
      );
    }),
    logout: named('auth/logout', async (): Promise<void> => {
      await deps.clear();
      set({ auth: initialAuth(), voiceHall: initialVoiceHall(), channel: initialChannel() });
    }),
  };
}
