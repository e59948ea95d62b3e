// Build-time settings of the pages, read from VITE_VELQ_* (see .env for the safe placeholders).
// Use these instead of reading import.meta.env elsewhere.
//
//   import { settings } from '../config/settings';
//   fetch(settings.apiOrigin + '/api/v1/features');
//
// Builds for a local run or tests (VITE_VELQ_RUNTIME_ORIGIN=on) take the API origin the shell
// hands over at start-up (the page-settings global, a loopback origin); addresses served by the
// built-in API origin (the fake captcha, fake provider roots) move with it. Production builds
// never read the global.

type Env = Partial<Record<keyof ImportMetaEnv, string>>;

/** Name of the frozen global the shell defines before any page script runs. */
export const PAGE_SETTINGS_GLOBAL = '__VELQ_PAGE_SETTINGS__';

function list(text: string | undefined): string[] {
  return (text ?? '')
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

/** The origin of a loopback address with a port and nothing after it (a run-time origin), or null. */
export function loopbackOrigin(text: unknown): string | null {
  if (typeof text !== 'string') return null;
  const m = /^(https?):\/\/(127\.0\.0\.1|localhost|\[::1\]):(\d{1,5})\/?$/i.exec(text);
  if (!m) return null;
  const port = Number(m[3]);
  if (port < 1 || port > 65535) return null;
  return `${m[1]!.toLowerCase()}://${m[2]!.toLowerCase()}:${port}`;
}

/** A provider's API root (no trailing slash), from its setting or the placeholder. */
function root(text: string | undefined, fallback: string): string {
  return ((text ?? '').trim() || fallback).replace(/\/+$/, '');
}

/** The settings of a build (`env`) on a page that found `page` in the page-settings global. */
export function buildSettings(env: Env, page: unknown) {
  const builtIn = (env.VITE_VELQ_API_ORIGIN ?? '').trim() || 'https://api.velq.invalid';
  const given =
    env.VITE_VELQ_RUNTIME_ORIGIN === 'on' && typeof page === 'object' && page !== null
      ? loopbackOrigin((page as Record<string, unknown>)['apiOrigin'])
      : null;
  const apiOrigin = given ?? builtIn;
  let builtInOrigin: string | null = null;
  try {
    builtInOrigin = new URL(builtIn).origin;
  } catch {
    /* not a URL: nothing moves */
  }
  /** An address on the built-in API origin, moved onto the run-time one. */
  const follow = (url: string): string => {
    if (given === null || builtInOrigin === null || url === '') return url;
    try {
      const u = new URL(url);
      if (u.origin !== builtInOrigin) return url;
      return given + url.slice(builtInOrigin.length);
    } catch {
      return url;
    }
  };
  const providerRoot = (text: string | undefined, fallback: string) => follow(root(text, fallback));

  return Object.freeze({
    /** Default API origin; an http origin is used as given (local runs and browser tests). */
    apiOrigin,
    /** Origins an override may name; always holds the default. */
    apiOrigins: Object.freeze(Array.from(new Set([apiOrigin, ...list(env.VITE_VELQ_API_ORIGINS)]))),
    siteHosts: Object.freeze(list(env.VITE_VELQ_SITE_HOSTS)),
    termsUrl: env.VITE_VELQ_TERMS_URL ?? '',
    privacyUrl: env.VITE_VELQ_PRIVACY_URL ?? '',
    captchaScriptUrl: follow(env.VITE_VELQ_CAPTCHA_SCRIPT_URL ?? ''),
    captchaInit: env.VITE_VELQ_CAPTCHA_INIT ?? '',
    captchaSceneId: env.VITE_VELQ_CAPTCHA_SCENE_ID ?? '',
    captchaPrefix: env.VITE_VELQ_CAPTCHA_PREFIX ?? '',
    /** Name of the window global the captcha script reads its configuration from. */
    captchaConfig: env.VITE_VELQ_CAPTCHA_CONFIG ?? '',
    /** API roots of the model providers; the catalogue appends each provider's path. */
    providerRoots: Object.freeze({
      deepseek: providerRoot(env.VITE_VELQ_PROVIDER_DEEPSEEK, 'https://deepseek.velq.invalid'),
      dashscope: providerRoot(env.VITE_VELQ_PROVIDER_DASHSCOPE, 'https://dashscope.velq.invalid'),
      zhipu: providerRoot(env.VITE_VELQ_PROVIDER_ZHIPU, 'https://zhipu.velq.invalid'),
      moonshot: providerRoot(env.VITE_VELQ_PROVIDER_MOONSHOT, 'https://moonshot.velq.invalid'),
      ark: providerRoot(env.VITE_VELQ_PROVIDER_ARK, 'https://ark.velq.invalid'),
      silicon: providerRoot(env.VITE_VELQ_PROVIDER_SILICON, 'https://silicon.velq.invalid'),
      volcSpeech: providerRoot(env.VITE_VELQ_PROVIDER_VOLC_SPEECH, 'https://volc-speech.velq.invalid'),
      minimax: providerRoot(env.VITE_VELQ_PROVIDER_MINIMAX, 'https://minimax.velq.invalid'),
    }),
    /** The platform's default voice (a cloned voice of the service's speech account). */
    defaultVoiceId:
      (env.VITE_VELQ_DEFAULT_VOICE ?? '').trim() || 'cosyvoice-v3-flash-velq-00000000000000000000000000000000',
    fontCss: env.VITE_VELQ_FONT_CSS ?? '',
    iconCss: env.VITE_VELQ_ICON_CSS ?? '',
    /** STUN servers of direct voice calls (comma-separated URLs). */
    stunServers: Object.freeze(list(env.VITE_VELQ_STUN_SERVERS)),
  });
}

// Production builds read no global: the condition is decided when the bundle is built.
export const settings = buildSettings(
  import.meta.env,
  import.meta.env.VITE_VELQ_RUNTIME_ORIGIN === 'on'
    ? (globalThis as Record<string, unknown>)[PAGE_SETTINGS_GLOBAL]
    : undefined,
);
