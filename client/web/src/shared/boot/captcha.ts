// The captcha service's page-level pieces on the main and login pages: its configuration object
// (region "cn" and the account prefix, under the global the script reads) and its script, each
// added once per document before the page renders.
//
//   installCaptchaConfig();     // window[settings.captchaConfig] = { region: 'cn', prefix }
//   loadCaptchaScript();

import { settings } from '../../config/settings';

export const CAPTCHA_REGION = 'cn';

export interface CaptchaConfig {
  region: string;
  prefix: string;
}

export function installCaptchaConfig(win: Window = window): void {
  const name = settings.captchaConfig;
  if (!name) return;
  const slot = win as unknown as Record<string, unknown>;
  if (slot[name] !== undefined) return;
  slot[name] = Object.freeze<CaptchaConfig>({ region: CAPTCHA_REGION, prefix: settings.captchaPrefix });
}

export function loadCaptchaScript(url: string = settings.captchaScriptUrl, doc: Document = document): void {
  if (url === '' || doc.querySelector('script[data-captcha]')) return;
  const s = doc.createElement('script');
  s.src = url;
  s.async = true;
  s.dataset['captcha'] = 'yes';
  doc.head.appendChild(s);
}
