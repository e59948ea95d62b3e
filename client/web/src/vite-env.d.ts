/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_VELQ_API_ORIGIN: string;
  readonly VITE_VELQ_API_ORIGINS: string;
  readonly VITE_VELQ_PROVIDER_DEEPSEEK?: string;
  readonly VITE_VELQ_PROVIDER_DASHSCOPE?: string;
  readonly VITE_VELQ_PROVIDER_ZHIPU?: string;
  readonly VITE_VELQ_PROVIDER_MOONSHOT?: string;
  readonly VITE_VELQ_PROVIDER_ARK?: string;
  readonly VITE_VELQ_PROVIDER_SILICON?: string;
  readonly VITE_VELQ_PROVIDER_VOLC_SPEECH?: string;
  readonly VITE_VELQ_PROVIDER_MINIMAX?: string;
  readonly VITE_VELQ_SITE_HOSTS: string;
  readonly VITE_VELQ_TERMS_URL: string;
  readonly VITE_VELQ_PRIVACY_URL: string;
  readonly VITE_VELQ_CAPTCHA_SCRIPT_URL: string;
  readonly VITE_VELQ_CAPTCHA_INIT: string;
  readonly VITE_VELQ_CAPTCHA_SCENE_ID: string;
  readonly VITE_VELQ_CAPTCHA_PREFIX: string;
  readonly VITE_VELQ_CAPTCHA_CONFIG: string;
  readonly VITE_VELQ_FONT_CSS: string;
  readonly VITE_VELQ_ICON_CSS: string;
  readonly VITE_VELQ_STUN_SERVERS: string;
  readonly VITE_VELQ_DEFAULT_VOICE?: string;
  /** "on" in local-run and test builds: the API origin may come from the shell at run time. */
  readonly VITE_VELQ_RUNTIME_ORIGIN?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
