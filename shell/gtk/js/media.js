// @ts-check
/// <reference path="./globals.d.ts" />
// Media of our pages, injected at document start into every frame on our origin. The engine's
// media player (GStreamer) has no source for a custom scheme, while blob: URLs play; so an audio
// or video element given a URL on our origin (src property or attribute, new Audio(url)) gets a
// blob: URL of the same bytes, fetched once per URL. play() and load() wait for it; the src
// getter keeps answering the page's URL.

const PAGE_ORIGIN = 'velq://localhost';

export function main() {
  if (location.origin !== PAGE_ORIGIN || '__velqMediaShim' in window) return;
  Object.defineProperty(window, '__velqMediaShim', { value: true });
  const M = HTMLMediaElement.prototype;
  const srcProp = /** @type {PropertyDescriptor & { get(): string, set(v: string): void }} */ (
    Object.getOwnPropertyDescriptor(M, 'src'));
  const setAttr = Element.prototype.setAttribute;
  const nativePlay = M.play, nativeLoad = M.load;
  /** @type {Map<string, Promise<string>>} absolute URL -> a blob: URL */
  const blobs = new Map();
  /** @type {WeakMap<HTMLMediaElement, { url: string, ready: Promise<void> }>} */
  const given = new WeakMap();
  /** @param {unknown} v */
  const ours = (v) => {
    try {
      const u = new URL(String(v), document.baseURI);
      return u.origin === PAGE_ORIGIN ? u.href : null;
    } catch (e) { return null; }
  };
  /** @param {string} href */
  const blobOf = (href) => {
    let p = blobs.get(href);
    if (!p) {
      p = fetch(href).then((r) => (r.ok ? r.blob() : Promise.reject(new Error(String(r.status)))))
        .then((b) => URL.createObjectURL(b));
      p.catch(() => blobs.delete(href));
      blobs.set(href, p);
    }
    return p;
  };
  // Sets the element's source; ours through a blob: URL. Answers whether it was ours.
  /**
   * @param {HTMLMediaElement} el
   * @param {unknown} value
   */
  const assign = (el, value) => {
    const href = ours(value);
    if (!href) { given.delete(el); return false; }
    const entry = { url: href, ready: Promise.resolve() };
    entry.ready = blobOf(href).then(
      (b) => { if (given.get(el) === entry) srcProp.set.call(el, b); },
      () => { if (given.get(el) === entry) srcProp.set.call(el, href); });
    given.set(el, entry);
    return true;
  };
  Object.defineProperty(M, 'src', {
    configurable: true, enumerable: srcProp.enumerable,
    /** @this {HTMLMediaElement} */
    get() { const e = given.get(this); return e ? e.url : srcProp.get.call(this); },
    /** @this {HTMLMediaElement} */
    set(v) { if (!assign(this, v)) srcProp.set.call(this, v); },
  });
  /**
   * @this {Element}
   * @param {string} name
   * @param {string} value
   */
  Element.prototype.setAttribute = function (name, value) {
    if (this instanceof HTMLMediaElement && String(name).toLowerCase() === 'src' && assign(this, value)) return;
    return setAttr.call(this, name, value);
  };
  /** @this {HTMLMediaElement} */
  M.play = function () {
    const e = given.get(this);
    return e ? e.ready.then(() => nativePlay.call(this)) : nativePlay.call(this);
  };
  /** @this {HTMLMediaElement} */
  M.load = function () {
    const e = given.get(this);
    if (e) e.ready.then(() => nativeLoad.call(this)); else nativeLoad.call(this);
  };
  const NativeAudio = window.Audio;
  /**
   * @this {unknown}
   * @param {string} [src]
   */
  const Audio = function Audio(src) {
    if (!new.target) throw new TypeError("Constructor Audio requires 'new'");
    const a = new NativeAudio();
    if (src !== undefined) a.src = src;
    return a;
  };
  Audio.prototype = NativeAudio.prototype;
  Object.defineProperty(window, 'Audio', { value: Audio, writable: true, configurable: true });
}
