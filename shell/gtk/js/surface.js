// @ts-check
// The page-side surface of window.__VELQ_IPC__ around a given invoke: page-local event listeners
// fed by batch() (and dispatch()), callback channels for facilities (global shortcuts) fed by
// deliver(), and emit/emitTo through the event facility. The shell's bridge and the fake bridge
// of the browser tests both build theirs here.

/** @typedef {{ event: string, payload: unknown }} IpcEvent */
/**
 * @typedef {object} VelqIpc
 * @property {(cmd: string, args?: unknown) => Promise<unknown>} invoke
 * @property {(event: string, handler: (e: IpcEvent) => void) => Promise<() => void>} listen
 * @property {(event: string, payload: unknown) => void} dispatch
 * @property {(items: unknown[]) => void} batch
 * @property {(fn: (message: unknown) => void) => number} channel
 * @property {(id: number, message: unknown) => void} deliver
 * @property {(event: string, payload?: unknown) => Promise<unknown>} emit
 * @property {(target: string, event: string, payload?: unknown) => Promise<unknown>} emitTo
 */

/**
 * @param {(cmd: string, args?: unknown) => Promise<unknown>} invoke
 * @returns {{ ipc: VelqIpc, listenerCount: (event: string) => number }}
 */
export function pageSurface(invoke) {
  /** @type {Map<string, Array<{ id: number, handler: (e: IpcEvent) => void }>>} */
  const listeners = new Map();
  /** @type {Map<number, (message: unknown) => void>} */
  const channels = new Map();
  let seq = 0;

  // Listener lists are replaced, never changed in place, so a batch walks them without copies.
  /** @type {VelqIpc['listen']} */
  function listen(event, handler) {
    const entry = { id: ++seq, handler };
    listeners.set(event, [...(listeners.get(event) || []), entry]);
    return Promise.resolve(() => {
      const list = listeners.get(event);
      if (!list) return;
      const rest = list.filter((e) => e !== entry);
      if (rest.length) listeners.set(event, rest); else listeners.delete(event);
    });
  }
  /** @type {VelqIpc['dispatch']} */
  function dispatch(event, payload) {
    const list = listeners.get(event);
    if (!list) return;
    const e = { event, payload };
    for (let i = 0; i < list.length; i++) {
      try { /** @type {{ handler: (e: IpcEvent) => void }} */ (list[i]).handler(e); } catch (x) { console.error(x); }
    }
  }
  /** @type {VelqIpc['channel']} */
  function channel(fn) { const id = ++seq; channels.set(id, fn); return id; }
  /** @type {VelqIpc['deliver']} */
  function deliver(id, message) {
    const f = channels.get(id);
    if (f) { try { f(message); } catch (e) { console.error(e); } }
  }
  // One batch from the back end: pairs of (event name, payload) or (channel id, message).
  /** @type {VelqIpc['batch']} */
  function batch(items) {
    for (let i = 0; i + 1 < items.length; i += 2) {
      const k = items[i];
      if (typeof k === 'number') deliver(k, items[i + 1]); else dispatch(/** @type {string} */ (k), items[i + 1]);
    }
  }
  const ipc = Object.freeze({
    invoke, listen, dispatch, batch, channel, deliver,
    /** @type {VelqIpc['emit']} */
    emit: (event, payload) => invoke('plugin:event|emit', { event, payload }),
    /** @type {VelqIpc['emitTo']} */
    emitTo: (target, event, payload) => invoke('plugin:event|emit_to', { target, event, payload }),
  });
  return { ipc, listenerCount: (event) => (listeners.get(event) || []).length };
}

/**
 * Defines window.__VELQ_IPC__ once: not writable, not configurable, not enumerable.
 * @param {Window} win
 * @param {VelqIpc} ipc
 */
export function defineIpc(win, ipc) {
  Object.defineProperty(win, '__VELQ_IPC__', { value: ipc, writable: false, configurable: false, enumerable: false });
}
