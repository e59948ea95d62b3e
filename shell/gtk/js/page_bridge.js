// @ts-check
/// <reference path="./globals.d.ts" />
// The page-side bridge, injected at document start into the top frame of our pages only. It
// defines window.__VELQ_IPC__ (frozen, not replaceable) over the surface of surface.js.
//
// JSON calls travel through the isolated bridge world (world_bridge.js) over a detached node that
// only the two bridge scripts hold. The calls of one task go over together: the node's text holds
// request records (frames.js) and event "q" hands them over; replies come back the same way
// (event "r"). Byte bodies (a Blob's read first), and any call made before the worlds found each
// other, go as fetch POST to the reserved path of the page scheme, marked as bytes in memory; a
// byte reply to a JSON call is taken from there by token.
import { frame, readFrames } from './frames.js';
import { defineIpc, pageSurface } from './surface.js';

const PAGE_ORIGIN = 'velq://localhost';
const IPC = 'velq://localhost/__velq_ipc__/';
const REPLY = 'velq://localhost/__velq_reply__/';

/**
 * The invoke of a page whose document is `doc`: it offers its node to the bridge world now, or
 * when the world announces itself.
 * @param {Document} doc
 * @returns {(cmd: string, args?: unknown) => Promise<unknown>}
 */
export function pageInvoke(doc) {
  const node = doc.createElement('span');
  const text = node.appendChild(doc.createTextNode(''));
  const Q = new Event('q');
  /** @type {Map<string, (reply: string) => void>} */
  const calls = new Map();
  let callsMade = 0, outbox = '';
  const hello = () => !doc.dispatchEvent(new MouseEvent('velq-bridge-hello', { relatedTarget: node, cancelable: true }));
  let linked = hello();
  if (!linked) {
    const ready = () => { doc.removeEventListener('velq-bridge-ready', ready, true); linked = hello(); };
    doc.addEventListener('velq-bridge-ready', ready, true);
  }
  function send() {
    if (!outbox) return;
    text.data = outbox;
    outbox = '';
    node.dispatchEvent(Q);
  }
  node.addEventListener('r', () => {
    readFrames(text.data, false, (id, reply) => {
      const done = calls.get(id);
      if (done) { calls.delete(id); done(reply); }
    });
  });

  /**
   * @param {string} cmd
   * @param {unknown} args
   * @param {boolean} bytes
   * @returns {Promise<unknown>}
   */
  async function overScheme(cmd, args, bytes) {
    const res = await fetch(IPC + encodeURIComponent(cmd), {
      method: 'POST',
      headers: { 'Content-Type': bytes ? 'application/octet-stream' : 'application/json', 'X-Velq-Body': 'memory' },
      body: bytes ? /** @type {BodyInit} */ (args) : JSON.stringify(args === undefined ? {} : args),
    });
    const kind = res.headers.get('X-Velq-Result');
    if (kind === 'bytes') return res.arrayBuffer();
    const text = await res.text();
    /** @type {unknown} */
    let value = null;
    if (text !== '') { try { value = JSON.parse(text); } catch (e) { value = text; } }
    if (kind === 'json') return value;
    throw value;
  }
  /**
   * A reply: "j" and JSON (empty for null), "b" and the token of a byte reply, else "e" and the
   * error text.
   * @param {string} reply
   * @returns {unknown}
   */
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
        /** @type {unknown} */
        let value = t;
        try { value = JSON.parse(t); } catch (e) {}
        throw value;
      });
    }
    throw text;
  }
  // Not an async function: one promise per call, settled straight from the reply.
  /**
   * @param {string} cmd
   * @param {unknown} [args]
   * @returns {Promise<unknown>}
   */
  function invoke(cmd, args) {
    try {
      // The scheme handler cannot read a Blob body: its bytes are read here.
      if (args instanceof Blob) return args.arrayBuffer().then((b) => { send(); return overScheme(cmd, b, true); });
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      if (bytes || !linked) { send(); return overScheme(cmd, args, bytes); }
      const json = JSON.stringify(args === undefined ? {} : args);
      const name = String(cmd);
      return new Promise((/** @type {(reply: string) => void} */ resolve) => {
        const id = String(++callsMade);
        calls.set(id, resolve);
        if (!outbox) queueMicrotask(send);
        outbox += frame(id, name, json === undefined ? '' : json);
      }).then(settle);
    } catch (e) {
      return Promise.reject(e);
    }
  }
  return invoke;
}

export function main() {
  if (window.top !== window || location.origin !== PAGE_ORIGIN || '__VELQ_IPC__' in window) return;
  defineIpc(window, pageSurface(pageInvoke(document)).ipc);
}
