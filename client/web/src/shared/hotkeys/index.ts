export * from './capture';
export * from './manager';
