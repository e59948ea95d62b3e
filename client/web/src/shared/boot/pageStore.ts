// The store of the running page, for helpers outside React (sounds read the volume from it).
// mountPage registers it; tests may register their own.
import { DEFAULT_VOLUME, type AppStore } from '../store';

let current: AppStore | null = null;

export function setPageStore(store: AppStore | null): void {
  current = store;
}
export function pageStore(): AppStore | null {
  return current;
}
/** The application volume (0..1) of the page's `audio` section. */
export function appVolume(): number {
  return current ? current.getState().audio.volume : DEFAULT_VOLUME;
}
