// @ts-check
/// <reference path="./globals.d.ts" />
// Tells the shell when the top frame first shows text (see first_show.hpp). Runs in a script world
// of its own, so pages neither see nor trigger it.

export function main() {
  if (window.top !== window) return;
  let sent = false;
  const check = () => {
    if (sent || !document.body || document.body.innerText.trim() === '') return;
    sent = true;
    obs.disconnect();
    // Two frames later the content has reached the screen; frames run only while mapped.
    requestAnimationFrame(() => requestAnimationFrame(() => window.webkit?.messageHandlers.velqFirstContent?.postMessage('')));
  };
  const obs = new MutationObserver(check);
  obs.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  document.addEventListener('DOMContentLoaded', check);
}
