// The fake bridge is a module run for its effect on `window`.
export {};
