// Runs the areas' fake bridge commands and the fake bridge, for their effect on `window`.
export {};
