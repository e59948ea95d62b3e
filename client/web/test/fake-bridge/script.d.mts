// Types of the fake bridge's script builder (script.mjs).
export function areaBridgeFiles(areasDir?: string): string[];
export function fakeBridgeScript(): string;
export function fakeBridgeCore(): string;
