// Types of the static file server of the browser tests (static-server.mjs).
export interface StaticServer {
  url: string;
  close(): Promise<void>;
}
export function startStaticServer(root: string, opts?: { port?: number; host?: string }): Promise<StaticServer>;
