export * from './client';
export { clientVersion, DEV_VERSION } from './version';
