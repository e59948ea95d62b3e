export * from './storage';
export * from './origin';
export * from './guard';
export * from './account';
export * from './errorText';
export * from './identityGate';
export * from './renew';
export * from './restore';
