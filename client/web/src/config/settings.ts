// Build-time settings of the pages, read from VITE_VELQ_* (see .env for the safe placeholders).
// Use these instead of reading import.meta.env elsewhere.
//
//   import { settings } from '../config/settings';
//   fetch(settings.apiOrigin + '/api/v1/features');

const env = import.meta.env;

function list(text: string | undefined): string[] {
  return (text ?? '')
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

const apiOrigin = (env.VITE_VELQ_API_ORIGIN ?? '').trim() || 'https://api.velq.invalid';

export const settings = Object.freeze({
  /** Default API origin; an http origin is used as given (local runs and browser tests). */
  apiOrigin,
  /** Origins an override may name; always holds the default. */
  apiOrigins: Object.freeze(Array.from(new Set([apiOrigin, ...list(env.VITE_VELQ_API_ORIGINS)]))),
  siteHosts: Object.freeze(list(env.VITE_VELQ_SITE_HOSTS)),
  termsUrl: env.VITE_VELQ_TERMS_URL ?? '',
  privacyUrl: env.VITE_VELQ_PRIVACY_URL ?? '',
  captchaScriptUrl: env.VITE_VELQ_CAPTCHA_SCRIPT_URL ?? '',
  captchaInit: env.VITE_VELQ_CAPTCHA_INIT ?? '',
  captchaSceneId: env.VITE_VELQ_CAPTCHA_SCENE_ID ?? '',
  captchaPrefix: env.VITE_VELQ_CAPTCHA_PREFIX ?? '',
  /** Name of the window global the captcha script reads its configuration from. */
  captchaConfig: env.VITE_VELQ_CAPTCHA_CONFIG ?? '',
  fontCss: env.VITE_VELQ_FONT_CSS ?? '',
  iconCss: env.VITE_VELQ_ICON_CSS ?? '',
});
