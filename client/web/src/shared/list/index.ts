export * from './components';
export * from './images';
export * from './labels';
export * from './openPrivateChat';
export * from './time';
export * from './countdown';
