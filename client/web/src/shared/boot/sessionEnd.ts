// Work that must stop when the session ends (logout or expiry): an area registers its cleanup
// while it runs (leave the voice hall, stop the game monitor and the commentary, close a socket),
// and the main window's shell runs them all before it clears the session.
//
//   useEffect(() => onSessionEnd(() => leaveHall()), []);
//   await runSessionEnd();          // the shell, once per session end

const cleanups = new Set<() => unknown>();

/** Registers a cleanup; returns the function that removes it again. */
export function onSessionEnd(cleanup: () => unknown): () => void {
  const entry = () => cleanup();
  cleanups.add(entry);
  return () => cleanups.delete(entry);
}

/** Runs every registered cleanup once, in registration order, each to its end; one failing does
 *  not stop the others. The registry is empty afterwards. */
export async function runSessionEnd(): Promise<void> {
  const all = [...cleanups];
  cleanups.clear();
  for (const c of all) {
    try {
      await c();
    } catch (e) {
      console.warn('[session] cleanup failed', e);
    }
  }
}

export function pendingSessionCleanups(): number {
  return cleanups.size;
}
