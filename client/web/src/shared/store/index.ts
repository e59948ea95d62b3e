export * from './createAppStore';
export * from './features';
export * from './selectors';
export * from './StoreProvider';
