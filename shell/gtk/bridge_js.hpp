// The page-side bridge, injected at document start into the top frame of our pages only. It
// defines window.__VELQ_IPC__ (frozen, not replaceable): invoke(cmd, args) over fetch POST to the
// reserved path, page-local event listeners fed by dispatch(), callback channels for facilities
// (global shortcuts) fed by deliver(), and emit/emitTo through the event facility.
#pragma once

namespace velq::shell::gtk {

inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.top !== window || location.origin !== 'velq://localhost' || window.__VELQ_IPC__) return;
  const IPC = 'velq://localhost/__velq_ipc__/';
  const listeners = new Map();
  const channels = new Map();
  let seq = 0;
  async function invoke(cmd, args) {
    const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const res = await fetch(IPC + encodeURIComponent(cmd), {
      method: 'POST',
      headers: { 'Content-Type': bytes ? 'application/octet-stream' : 'application/json' },
      body: bytes ? args : JSON.stringify(args === undefined ? {} : args),
    });
    const kind = res.headers.get('X-Velq-Result');
    if (kind === 'bytes') return res.arrayBuffer();
    const text = await res.text();
    let value = null;
    if (text !== '') { try { value = JSON.parse(text); } catch (e) { value = text; } }
    if (kind === 'json') return value;
    throw value;
  }
  function listen(event, handler) {
    const id = ++seq;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return Promise.resolve(() => { const m = listeners.get(event); if (m) m.delete(id); });
  }
  function dispatch(event, payload) {
    const m = listeners.get(event);
    if (!m) return;
    for (const h of [...m.values()]) { try { h({ event, payload }); } catch (e) { console.error(e); } }
  }
  function channel(fn) { const id = ++seq; channels.set(id, fn); return id; }
  function deliver(id, message) { const f = channels.get(id); if (f) { try { f(message); } catch (e) { console.error(e); } } }
  Object.defineProperty(window, '__VELQ_IPC__', {
    value: Object.freeze({
      invoke, listen, dispatch, channel, deliver,
      emit: (event, payload) => invoke('plugin:event|emit', { event, payload }),
      emitTo: (target, event, payload) => invoke('plugin:event|emit_to', { target, event, payload }),
    }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";

}  // namespace velq::shell::gtk
