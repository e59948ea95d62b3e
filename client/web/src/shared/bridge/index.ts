export * from './ipc';
export * from './plugins';
