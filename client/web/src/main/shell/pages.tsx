// The pages the shell can show, by key. An area plugs its page in by setting `Component` on its
// entry; until then the shell shows a neutral placeholder with the page's name.
//
//   import { HomePage } from '../home/HomePage';
//   PAGES.overview.Component = HomePage;      // or edit the entry below

import type { ComponentType } from 'react';
import type { PageParams } from './context';
import type { PageKey } from './navigation';

export interface PageProps {
  params: PageParams;
}

export interface PageEntry {
  title: string;
  Component?: ComponentType<PageProps>;
}

export const PAGES: Record<PageKey, PageEntry> = {
  overview: { title: '首页' },
  companion: { title: 'AI陪伴' },
  partner: { title: '陪玩' },
  sect: { title: '宗门' },
  channel: { title: '语音频道' },
  voiceHall: { title: '语音厅' },
  arbitration: { title: '评审团' },
  orderCenter: { title: '订单中心' },
  center: { title: '陪玩中心' },
  profile: { title: '个人中心' },
  wallet: { title: '钱包' },
  quick: { title: '快速下单' },
  newcomer: { title: '新人特惠' },
  support: { title: '客服中心' },
  settings: { title: '设置' },
  following: { title: '我的关注' },
  blocklist: { title: '我的黑名单' },
};

export function PagePlaceholder({ pageKey }: { pageKey: PageKey }) {
  return (
    <div className="shell-placeholder" data-testid="page-placeholder" data-page={pageKey}>
      <h2>{PAGES[pageKey].title}</h2>
    </div>
  );
}

export function PageView({ pageKey, params }: { pageKey: PageKey; params: PageParams }) {
  const Component = PAGES[pageKey].Component;
  if (!Component) return <PagePlaceholder pageKey={pageKey} />;
  return <Component params={params} />;
}
