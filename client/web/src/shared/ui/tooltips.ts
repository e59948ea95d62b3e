// The page's own tooltips in place of `title` ones. WebKitGTK shows a title as a GTK tooltip
// outside the page and updates it only when the pointer moves, so it stays floating after its
// element is gone, moved or clicked. Here every `title` becomes `data-tip` (and the accessible
// name where the element has none) and a tooltip inside the page shows it; it goes on any press,
// key, scroll or blur, and as soon as its element leaves the document or moves.
//
//   if (engineKeepsStaleTooltips()) installPageTooltips(document);

const SHOW_AFTER_MS = 600;

/** WebKit outside Chromium: the product webview (WebKitGTK). */
export function engineKeepsStaleTooltips(ua: string = navigator.userAgent): boolean {
  return /AppleWebKit/.test(ua) && !/Chrome\/|Chromium\//.test(ua);
}

/** Moves an element's title into data-tip; an element with no name of its own keeps it as its name. */
export function adoptTitle(el: Element): void {
  const title = el.getAttribute('title');
  if (title === null || el.tagName === 'IFRAME') return;
  el.removeAttribute('title');
  if (title === '') return;
  el.setAttribute('data-tip', title);
  const ours = el.hasAttribute('data-tip-names');
  const named =
    el.hasAttribute('aria-label') || el.hasAttribute('aria-labelledby') || (el.textContent ?? '').trim() !== '';
  if (ours || !named) {
    el.setAttribute('aria-label', title);
    el.setAttribute('data-tip-names', '');
  }
}

/** Installs the tooltips on a document; returns the uninstaller. */
export function installPageTooltips(doc: Document): () => void {
  const win = doc.defaultView!;
  const tip = doc.createElement('div');
  tip.className = 'ui-tip';
  tip.setAttribute('role', 'tooltip');
  tip.hidden = true;
  let target: Element | null = null;
  let at: DOMRect | null = null;
  let timer = 0;
  let frame = 0;
  const nextFrame = (f: () => void) =>
    win.requestAnimationFrame ? win.requestAnimationFrame(f) : win.setTimeout(f, 16);
  const dropFrame = (id: number) => (win.cancelAnimationFrame ? win.cancelAnimationFrame(id) : win.clearTimeout(id));

  const hide = () => {
    win.clearTimeout(timer);
    dropFrame(frame);
    target = null;
    at = null;
    tip.hidden = true;
    tip.remove();
  };
  // While shown: gone or moved hides it.
  const watch = () => {
    if (!target) return;
    const r = target.getBoundingClientRect();
    if (
      !target.isConnected ||
      !target.hasAttribute('data-tip') ||
      !at ||
      r.x !== at.x ||
      r.y !== at.y ||
      r.width !== at.width
    )
      return hide();
    frame = nextFrame(watch);
  };
  const show = (el: Element) => {
    if (!el.isConnected) return;
    tip.textContent = el.getAttribute('data-tip');
    tip.hidden = false;
    doc.body.append(tip);
    at = el.getBoundingClientRect();
    const w = tip.offsetWidth;
    const h = tip.offsetHeight;
    const left = Math.max(4, Math.min(at.left + at.width / 2 - w / 2, win.innerWidth - w - 4));
    const below = at.bottom + 6 + h <= win.innerHeight;
    tip.style.left = `${left}px`;
    tip.style.top = `${below ? at.bottom + 6 : Math.max(4, at.top - 6 - h)}px`;
    frame = nextFrame(watch);
  };
  const over = (e: Event) => {
    const el = (e.target as Element | null)?.closest?.('[data-tip]') ?? null;
    if (el === target) return;
    hide();
    if (!el) return;
    target = el;
    timer = win.setTimeout(() => show(el), SHOW_AFTER_MS);
  };
  const out = (e: MouseEvent) => {
    if (!target) return;
    const to = e.relatedTarget as Node | null;
    if (!to || !target.contains(to)) hide();
  };

  const adoptAll = (root: ParentNode) => {
    if (root instanceof Element && root.hasAttribute('title')) adoptTitle(root);
    root.querySelectorAll('[title]').forEach(adoptTitle);
  };
  const obs = new win.MutationObserver((records) => {
    for (const r of records) {
      if (r.type === 'attributes') adoptTitle(r.target as Element);
      else r.addedNodes.forEach((n) => n.nodeType === 1 && adoptAll(n as Element));
    }
  });
  adoptAll(doc);
  obs.observe(doc.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ['title'] });

  const quiet = ['pointerdown', 'keydown', 'wheel', 'scroll', 'blur', 'resize'] as const;
  doc.addEventListener('mouseover', over, true);
  doc.addEventListener('mouseout', out, true);
  quiet.forEach((t) => win.addEventListener(t, hide, true));
  return () => {
    hide();
    obs.disconnect();
    doc.removeEventListener('mouseover', over, true);
    doc.removeEventListener('mouseout', out, true);
    quiet.forEach((t) => win.removeEventListener(t, hide, true));
  };
}
