// The captcha service in the login window: its script (a build-time setting) is added once; once
// the form shows, the page polls every 200 ms until the script offers its initialiser and both
// captcha elements exist, then initialises it once in popup mode. Clicking the hidden trigger
// opens the popup; the verify callback runs the pending action with the verification parameter.
//
//   const stop = startCaptcha({ onVerify: (param) => runPending(param), onReady: () => setReady(true) });

import { settings } from '../config/settings';
import { loadCaptchaScript } from '../shared/boot/captcha';

export const CAPTCHA_ELEMENT_ID = 'captcha-element';
export const CAPTCHA_TRIGGER_ID = 'captcha-hidden-trigger';
export const CAPTCHA_POLL_MS = 200;
export const CAPTCHA_LOADING = '人机验证加载中，请稍后重试';

export interface CaptchaOptions {
  onVerify: (param: string) => Promise<boolean>;
  onReady: () => void;
}

type Initialiser = (options: Record<string, unknown>) => unknown;

let initialised = false;

function initialiser(): Initialiser | null {
  const name = settings.captchaInit;
  if (!name) return null;
  const f = (window as unknown as Record<string, unknown>)[name];
  return typeof f === 'function' ? (f as Initialiser) : null;
}

/** Loads the script and initialises the captcha once it is there; returns the stop function. */
export function startCaptcha(opts: CaptchaOptions): () => void {
  loadCaptchaScript(settings.captchaScriptUrl);
  if (initialised) {
    opts.onReady();
    return () => {};
  }
  let done = false;
  const tick = () => {
    if (done) return;
    const init = initialiser();
    if (!init || !document.getElementById(CAPTCHA_ELEMENT_ID) || !document.getElementById(CAPTCHA_TRIGGER_ID)) return;
    done = true;
    initialised = true;
    clearInterval(timer);
    try {
      init({
        SceneId: settings.captchaSceneId,
        prefix: settings.captchaPrefix,
        mode: 'popup',
        element: `#${CAPTCHA_ELEMENT_ID}`,
        button: `#${CAPTCHA_TRIGGER_ID}`,
        language: 'cn',
        captchaVerifyCallback: async (param: unknown) => ({
          captchaResult: true,
          bizResult: await opts.onVerify(String(param ?? '')),
        }),
        onBizResultCallback: () => {},
        getInstance: () => {},
      });
      opts.onReady();
    } catch (e) {
      console.error('[login] captcha init failed', e);
    }
  };
  const timer = setInterval(tick, CAPTCHA_POLL_MS);
  tick();
  return () => {
    done = true;
    clearInterval(timer);
  };
}
