// @ts-check
/// <reference path="./globals.d.ts" />
// The isolated bridge world's script (see message_bridge.hpp). It takes the shared node from the
// page's bridge (whichever of the two runs first waits for the other), then forwards each request
// record on it to the handler with the document's key and hands the replies of one task back
// together.
import { frame, readFrames } from './frames.js';

const PAGE_ORIGIN = 'velq://localhost';

/** @typedef {{ postMessage(message: string): Promise<unknown> }} ReplyHandler */

/**
 * Relays the records of the page's node in `doc` to `handler`, as "<key>\n<JSON>\n<command>";
 * records wait while the key is empty.
 * @param {Document} doc
 * @param {ReplyHandler} handler
 * @param {string} key
 * @returns {(key: string) => void} sets the key and sends what waited
 */
export function relay(doc, handler, key) {
  /** @type {Node | null} */
  let node = null;
  /** @type {CharacterData | null} */
  let text = null;
  let outbox = '';
  const R = new Event('r');
  /** @type {Array<[string, string, string]>} */
  const waiting = [];
  function send() {
    if (!node || !text) return;
    text.data = outbox;
    outbox = '';
    node.dispatchEvent(R);
  }
  /**
   * @param {string} id
   * @param {string} reply
   */
  function answer(id, reply) {
    if (!outbox) queueMicrotask(send);
    outbox += frame(id, reply);
  }
  /**
   * @param {string} id
   * @param {string} json
   * @param {string} cmd
   */
  function post(id, json, cmd) {
    handler.postMessage(key + '\n' + json + '\n' + cmd).then(
      (r) => answer(id, typeof r === 'string' ? r : 'e' + String(r)),
      (e) => answer(id, 'e' + String(e && e.message ? e.message : e)));
  }
  function request() {
    if (!text) return;
    readFrames(text.data, true, (id, cmd, json) => {
      if (key) post(id, json, cmd); else waiting.push([id, json, cmd]);
    });
  }
  /** @param {Event} e */
  function adopt(e) {
    const n = /** @type {MouseEvent} */ (e).relatedTarget;
    if (node || !(n instanceof Node) || n.childNodes.length !== 1) return;
    e.preventDefault();
    node = n;
    text = /** @type {CharacterData} */ (n.firstChild);
    doc.removeEventListener('velq-bridge-hello', adopt, true);
    node.addEventListener('q', request);
  }
  doc.addEventListener('velq-bridge-hello', adopt, true);
  doc.dispatchEvent(new Event('velq-bridge-ready'));
  return (k) => {
    key = k;
    while (key && waiting.length) post(.../** @type {[string, string, string]} */ (waiting.shift()));
  };
}

export function main() {
  if (window.top !== window || location.origin !== PAGE_ORIGIN) return;
  const H = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velq;
  if (!H) return;
  // The shell pushes the document's key through __velqKey, or into __velqEarlyKey before this ran.
  const g = /** @type {{ __velqEarlyKey?: string, __velqKey?: (key: string) => void }} */ (globalThis);
  const early = g.__velqEarlyKey || '';
  delete g.__velqEarlyKey;
  g.__velqKey = relay(document, H, early);
}
