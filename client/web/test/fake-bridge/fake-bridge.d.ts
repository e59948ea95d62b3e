// The fake bridge is a plain script run for its effect on `window`.
export {};
