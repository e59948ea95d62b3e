// Keeps the page store's `auth.token` equal to the session's token while signed in, so code that
// reads the token from the store never sends one the renewal loop has already replaced.
//
//   const stop = followSessionToken(store);   // mountPage does this for the page's store

import { onTokenChange } from '../session';
import type { AppStore } from '../store';

export function followSessionToken(store: AppStore): () => void {
  return onTokenChange((token) => {
    const { auth } = store.getState();
    if (!auth.isLoggedIn || auth.token === token) return;
    store.setState({ auth: { ...auth, token } });
  });
}
