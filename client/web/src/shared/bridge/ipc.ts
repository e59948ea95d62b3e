// Page side of the command bridge: back-end commands, shell facilities ("plugin:{facility}|{command}")
// and webview events, over the `window.__VELQ_IPC__` object the shell injects (or the fake bridge
// in browser tests and `npm run dev`). Every rejection becomes a CommandError whose message is the
// command's own error text, so call sites can show `message` or fall back to their own text.
//
//   const params = await invoke<VoiceParams | null>('get_voice_params');
//   const stop = await listen<AppEventPayload>('velq-event', (p) => ...);
//   await invoke('asr_recognize', new Uint8Array(pcm));       // raw body, no Base64

export interface IpcEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

/** The object the shell's bridge script defines (frozen) before any page script runs. */
export interface VelqIpc {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (e: IpcEvent) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<unknown>;
  emitTo(target: string, event: string, payload?: unknown): Promise<unknown>;
  channel(fn: (msg: unknown) => void): number;
  deliver(id: number, msg: unknown): void;
  dispatch(event: string, payload: unknown): void;
  /** One batch from the back end: pairs of (event name, payload) or (channel id, message). */
  batch?(items: unknown[]): void;
}

declare global {
  interface Window {
    __VELQ_IPC__?: VelqIpc;
  }
}

export const NOT_IN_SHELL = 'not running in the app shell';

/** A rejected command; `message` is the rejection text exactly as the back end sent it. */
export class CommandError extends Error {
  override name = 'CommandError';
  readonly command: string;
  constructor(command: string, message: string) {
    super(message);
    this.command = command;
  }
}

function ipc(): VelqIpc | undefined {
  return typeof window === 'undefined' ? undefined : window.__VELQ_IPC__;
}

/** True when a bridge (the shell's or the fake one) is present. */
export function inShell(): boolean {
  return ipc() !== undefined;
}

function rejectionText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  try {
    return JSON.stringify(e) ?? String(e);
  } catch {
    return String(e);
  }
}

export type InvokeArgs = Record<string, unknown> | ArrayBuffer | ArrayBufferView;

/** Calls a command by name; an ArrayBuffer or typed array travels as the raw request body. */
export async function invoke<T = unknown>(cmd: string, args?: InvokeArgs): Promise<T> {
  const bridge = ipc();
  if (!bridge) throw new CommandError(cmd, NOT_IN_SHELL);
  try {
    return (await bridge.invoke(cmd, args ?? {})) as T;
  } catch (e) {
    throw new CommandError(cmd, rejectionText(e));
  }
}

/** Subscribes to a webview event; resolves with the function that ends the subscription. */
export async function listen<T = unknown>(
  event: string,
  handler: (payload: T, e: IpcEvent<T>) => void,
): Promise<Unlisten> {
  const bridge = ipc();
  if (!bridge) throw new CommandError('plugin:event|listen', NOT_IN_SHELL);
  const off = await bridge.listen(event, (e) => handler(e.payload as T, e as IpcEvent<T>));
  let done = false;
  return () => {
    if (done) return;
    done = true;
    off();
  };
}

/** Emits a webview event to every window. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  const bridge = ipc();
  if (!bridge) throw new CommandError('plugin:event|emit', NOT_IN_SHELL);
  try {
    await bridge.emit(event, payload ?? null);
  } catch (e) {
    throw new CommandError('plugin:event|emit', rejectionText(e));
  }
}

/** Emits a webview event to the window with the given label. */
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  const bridge = ipc();
  if (!bridge) throw new CommandError('plugin:event|emit_to', NOT_IN_SHELL);
  try {
    await bridge.emitTo(target, event, payload ?? null);
  } catch (e) {
    throw new CommandError('plugin:event|emit_to', rejectionText(e));
  }
}

/** A channel the back end writes to (global shortcut handlers); pass `id` in the command's args. */
// eslint-disable-next-line @typescript-eslint/no-unused-vars -- names the type of the messages the handler takes
export interface Channel<T> {
  readonly id: number;
}

export function channel<T = unknown>(fn: (msg: T) => void): Channel<T> {
  const bridge = ipc();
  if (!bridge) throw new CommandError('channel', NOT_IN_SHELL);
  return { id: bridge.channel((m) => fn(m as T)) };
}

/** The message text of any thrown value, or the fallback when it has none. */
export function errorMessage(e: unknown, fallback: string): string {
  if (e instanceof Error && e.message) return e.message;
  if (typeof e === 'string' && e) return e;
  return fallback;
}
