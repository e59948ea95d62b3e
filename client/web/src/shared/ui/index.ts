export * from './ConfirmDialog';
export * from './dialog';
export * from './layers';
