// What the shell's scripts find on `window`: WebKit's script message handlers of their world.
export {};

declare global {
  interface WebkitMessageHandler {
    postMessage(message: string): Promise<unknown>;
  }
  interface Window {
    webkit?: { messageHandlers: Record<string, WebkitMessageHandler | undefined> };
  }
}
