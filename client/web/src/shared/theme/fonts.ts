// Fonts and icons of a page. Each is a setting (VITE_VELQ_FONT_CSS, VITE_VELQ_ICON_CSS): empty
// loads the copy in the bundle, so the pages look right offline; a URL loads that stylesheet.
//
//   void loadPageFonts({ inter: true, icons: true });   // answers once the faces are ready
//   <i className="fas fa-gear" aria-hidden="true" />

import { settings } from '../../config/settings';

export interface PageFonts {
  inter: boolean;
  icons: boolean;
}

export const FONT_STACKS = Object.freeze({
  main: "'Velq Emoji', 'Inter', -apple-system, BlinkMacSystemFont, 'Segoe UI', 'Noto Sans CJK SC', 'Velq Symbols', sans-serif",
  login:
    "'Velq Emoji', system-ui, -apple-system, 'Segoe UI', 'Microsoft YaHei', 'Noto Sans CJK SC', 'Velq Symbols', sans-serif",
  base: "'Velq Emoji', 'Microsoft YaHei', system-ui, 'Noto Sans CJK SC', 'Velq Symbols', sans-serif",
  mono: "'Velq Emoji', Consolas, 'SFMono-Regular', 'Liberation Mono', 'DejaVu Sans Mono', 'Noto Sans Mono CJK SC', 'Velq Symbols', monospace",
  displayCn:
    "'Velq Emoji', 'Alibaba PuHuiTi 3.0', MiSans, 'HarmonyOS Sans SC', 'Source Han Sans SC', 'Noto Sans SC', 'PingFang SC', 'Microsoft YaHei', 'Noto Sans CJK SC', 'Velq Symbols', sans-serif",
});

function addStylesheet(href: string): void {
  if (document.querySelector(`link[rel="stylesheet"][href="${CSS.escape(href)}"]`)) return;
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = href;
  document.head.appendChild(link);
}

export async function loadPageFonts(want: PageFonts): Promise<void> {
  const jobs: Array<Promise<unknown>> = [];
  if (want.inter) {
    if (settings.fontCss) addStylesheet(settings.fontCss);
    else jobs.push(import('./inter.css'));
  }
  if (want.icons) {
    if (settings.iconCss) addStylesheet(settings.iconCss);
    else jobs.push(import('./icons.css'));
  }
  await Promise.all(jobs);
  try {
    await Promise.race([document.fonts.ready, new Promise((r) => setTimeout(r, 1500))]);
  } catch {
    // font loading API missing
  }
}
