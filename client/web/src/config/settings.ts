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

/** A provider's API root (no trailing slash), from its setting or the placeholder. */
function root(text: string | undefined, fallback: string): string {
  return ((text ?? '').trim() || fallback).replace(/\/+$/, '');
}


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
  /** API roots of the model providers; the catalogue appends each provider's path. */
  providerRoots: Object.freeze({
    deepseek: root(env.VITE_VELQ_PROVIDER_DEEPSEEK, 'https://deepseek.velq.invalid'),
    dashscope: root(env.VITE_VELQ_PROVIDER_DASHSCOPE, 'https://dashscope.velq.invalid'),
    zhipu: root(env.VITE_VELQ_PROVIDER_ZHIPU, 'https://zhipu.velq.invalid'),
    moonshot: root(env.VITE_VELQ_PROVIDER_MOONSHOT, 'https://moonshot.velq.invalid'),
    ark: root(env.VITE_VELQ_PROVIDER_ARK, 'https://ark.velq.invalid'),
    silicon: root(env.VITE_VELQ_PROVIDER_SILICON, 'https://silicon.velq.invalid'),
    volcSpeech: root(env.VITE_VELQ_PROVIDER_VOLC_SPEECH, 'https://volc-speech.velq.invalid'),
    minimax: root(env.VITE_VELQ_PROVIDER_MINIMAX, 'https://minimax.velq.invalid'),
  }),
  /** The platform's default voice (a cloned voice of the service's speech account). */
  defaultVoiceId: (env.VITE_VELQ_DEFAULT_VOICE ?? '').trim() || 'cosyvoice-v3-flash-velq-00000000000000000000000000000000',
  fontCss: env.VITE_VELQ_FONT_CSS ?? '',
  iconCss: env.VITE_VELQ_ICON_CSS ?? '',
  /** STUN servers of direct voice calls (comma-separated URLs). */
  stunServers: Object.freeze(list(env.VITE_VELQ_STUN_SERVERS)),
});
