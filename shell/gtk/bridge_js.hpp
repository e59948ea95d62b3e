// The page-side bridge, injected at document start into the top frame of our pages only. It
// defines window.__VELQ_IPC__ (frozen, not replaceable): invoke(cmd, args), page-local event
// listeners fed by batch() (and dispatch()), callback channels for facilities (global shortcuts)
// fed by deliver(), and emit/emitTo through the event facility.
//
// JSON calls travel through the isolated bridge world (see message_bridge.hpp) over a detached
// node that only the two bridge scripts hold. The calls of one task go over together: the node's
// text holds records "<id>\n<command length>\n<command><JSON arguments>\n" and event "q" hands
// them over; replies come back the same way ("<id>\n<reply length>\n<reply>", event "r").
// Byte bodies (a Blob's read first), and any call made before the worlds found each other, go as
// fetch POST to the reserved path of the page scheme, marked as bytes in memory; a byte reply to
// a JSON call is taken from there by token.
#pragma once

namespace velq::shell::gtk {

inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.top !== window || location.origin !== 'velq://localhost' || window.__VELQ_IPC__) return;
  const IPC = 'velq://localhost/__velq_ipc__/';
  const REPLY = 'velq://localhost/__velq_reply__/';
  const listeners = new Map();
  const channels = new Map();
  let seq = 0;

  const node = document.createElement('span');
  const text = node.appendChild(document.createTextNode(''));
  const Q = new Event('q');
  const calls = new Map();
  let callsMade = 0, outbox = '';
  const hello = () => !document.dispatchEvent(new MouseEvent('velq-bridge-hello', { relatedTarget: node, cancelable: true }));
  let linked = hello();
  if (!linked) {
    const ready = () => { document.removeEventListener('velq-bridge-ready', ready, true); linked = hello(); };
    document.addEventListener('velq-bridge-ready', ready, true);
  }
  function send() {
    if (!outbox) return;
    text.data = outbox;
    outbox = '';
    node.dispatchEvent(Q);
  }
  node.addEventListener('r', () => {
    const s = text.data;
    for (let at = 0; at < s.length;) {
      const a = s.indexOf('\n', at), b = s.indexOf('\n', a + 1);
      const end = b + 1 + Number(s.substring(a + 1, b));
      const id = s.substring(at, a), done = calls.get(id);
      at = end;
      if (done) { calls.delete(id); done(s.substring(b + 1, end)); }
    }
  });

  async function overScheme(cmd, args, bytes) {
    const res = await fetch(IPC + encodeURIComponent(cmd), {
      method: 'POST',
      headers: { 'Content-Type': bytes ? 'application/octet-stream' : 'application/json', 'X-Velq-Body': 'memory' },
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
  function settle(reply) {
    const tag = reply.charCodeAt(0), text = reply.substring(1);
    if (tag === 106) {  // j
      if (text === '') return null;
      try { return JSON.parse(text); } catch (e) { return text; }
    }
    if (tag === 98) {  // b
      return fetch(REPLY + text, { method: 'POST' }).then(async (res) => {
        if (res.headers.get('X-Velq-Result') === 'bytes') return res.arrayBuffer();
        const t = await res.text();
        let value = t;
        try { value = JSON.parse(t); } catch (e) {}
        throw value;
      });
    }
    throw text;
  }
  // Not an async function: one promise per call, settled straight from the reply.
  function invoke(cmd, args) {
    try {
      // The scheme handler cannot read a Blob body: its bytes are read here.
      if (args instanceof Blob) return args.arrayBuffer().then((b) => { send(); return overScheme(cmd, b, true); });
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      if (bytes || !linked) { send(); return overScheme(cmd, args, bytes); }
      const json = JSON.stringify(args === undefined ? {} : args);
      const name = String(cmd);
      return new Promise((resolve) => {
        const id = String(++callsMade);
        calls.set(id, resolve);
        if (!outbox) queueMicrotask(send);
        outbox += id + '\n' + name.length + '\n' + name + (json === undefined ? '' : json) + '\n';
      }).then(settle);
    } catch (e) {
      return Promise.reject(e);
    }
  }

  // Listener lists are replaced, never changed in place, so a batch walks them without copies.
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
  function dispatch(event, payload) {
    const list = listeners.get(event);
    if (!list) return;
    const e = { event, payload };
    for (let i = 0; i < list.length; i++) { try { list[i].handler(e); } catch (x) { console.error(x); } }
  }
  function channel(fn) { const id = ++seq; channels.set(id, fn); return id; }
  function deliver(id, message) { const f = channels.get(id); if (f) { try { f(message); } catch (e) { console.error(e); } } }
  // One batch from the back end: pairs of (event name, payload) or (channel id, message).
  function batch(items) {
    for (let i = 0; i + 1 < items.length; i += 2) {
      const k = items[i];
      if (typeof k === 'number') deliver(k, items[i + 1]); else dispatch(k, items[i + 1]);
    }
  }
  Object.defineProperty(window, '__VELQ_IPC__', {
    value: Object.freeze({
      invoke, listen, dispatch, batch, channel, deliver,
      emit: (event, payload) => invoke('plugin:event|emit', { event, payload }),
      emitTo: (target, event, payload) => invoke('plugin:event|emit_to', { target, event, payload }),
    }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";

}  // namespace velq::shell::gtk
