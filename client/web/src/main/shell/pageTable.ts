// The pages of the main window: one record per key of the route map (`PageRoutes` of the
// platform), which the shell only reads. The flag each page needs, the sidebar, the placeholders
// and the services come from here; the compiler checks each line's page module against the
// parameters its area declared, and that every declared page has a line. An area plugs its page
// in by giving its line a `load` (one lazily loaded chunk per area) and its services; until then
// the shell shows a placeholder with the page's title.
//
//   page({ key: 'wallet', title: '钱包', icon: 'fa-wallet', signIn: true, nav: null,
//     fresh: true, load: () => import('../../areas/wallet/WalletPage') }),
//
// No React at module level: tests and tools read PAGE_LIST from here (under Vite or Vitest, which
// provide import.meta.env).

import type { ComponentType } from 'react';
import { AREA_FLAG, type FeatureFlagName } from '../../shared/store/features';
import type { PageKey, PageProps, PageRoutes, ServiceRecord } from '../../platform';

export interface PageRecord<K extends string = string, P = unknown> {
  readonly key: K;
  readonly title: string;
  /** Icon class of the icon font ("fa-house"). */
  readonly icon: string;
  /** The server flag the page needs, from the store's area-flag map; null for none. */
  readonly flag: FeatureFlagName | null;
  /** Openings of the page first require a signed-in user ("请先登录" otherwise). */
  readonly signIn: boolean;
  /** Where the sidebar lists it. */
  readonly nav: 'top' | 'bottom' | null;
  /** Every opening starts the page afresh, even when it already shows. */
  readonly fresh?: boolean;
  /** Present in test builds only (left out of PAGE_LIST). */
  readonly testOnly?: boolean;
  /** The module whose default export is the page component. */
  readonly load?: () => Promise<{ default: ComponentType<PageProps<P>> }>;
  /** Services the area mounts for the page's whole life or while signed in. */
  readonly services?: readonly ServiceRecord[];
  /** Only the type matters: the page's parameters. */
  readonly params?: P;
}

type RecordInput<K extends string, P> = Omit<PageRecord<K, P>, 'params' | 'flag'>;

/** The record of a declared page, with its declared parameters; the flag comes from AREA_FLAG. */
function page<const K extends PageKey>(r: RecordInput<K, PageRoutes[K]>): PageRecord<K, PageRoutes[K]> {
  return { ...r, flag: AREA_FLAG[r.key] ?? null };
}

export const PAGE_TABLE = [
  page({
    key: 'overview',
    title: '首页',
    icon: 'fa-house',
    signIn: false,
    nav: 'top',
    load: () => import('../../areas/home/OverviewPage'),
    services: [{ slot: 'unreadCounter', when: 'signedIn', load: () => import('../../areas/messages/UnreadCounter') }],
  }),
  page({
    key: 'companion',
    title: 'AI陪伴',
    icon: 'fa-robot',
    signIn: false,
    nav: 'top',
    load: () => import('../../areas/companion/CompanionPage'),
    services: [
      { slot: 'playtime', when: 'always', load: () => import('../../areas/ai/PlaytimeSampler') },
      { slot: 'gameMonitor', when: 'always', load: () => import('../../areas/game/GameSession') },
      { slot: 'commentary', when: 'always', load: () => import('../../areas/companion/CommentaryService') },
    ],
  }),
  page({
    key: 'partner',
    title: '陪玩',
    icon: 'fa-gamepad',
    signIn: false,
    nav: 'top',
    load: () => import('../../areas/market/MarketPage'),
    services: [{ slot: 'partnerProfile', when: 'signedIn', load: () => import('../../areas/market/ProfileProvider') }],
  }),
  page({
    key: 'sect',
    title: '宗门',
    icon: 'fa-dragon',
    signIn: false,
    nav: 'top',
    load: () => import('../../areas/sect/SectMarketPage'),
  }),
  page({
    key: 'channel',
    title: '语音频道',
    icon: 'fa-headset',
    signIn: false,
    nav: 'top',
    load: () => import('../../areas/channel/ChannelSection'),
    services: [{ slot: 'channelInvite', when: 'signedIn', load: () => import('../../areas/channel/InviteService') }],
  }),
  page({
    key: 'voiceHall',
    title: '语音厅',
    icon: 'fa-microphone-lines',
    signIn: false,
    nav: 'top',
    load: () => import('../../areas/voicehall/VoiceHallPage'),
    services: [{ slot: 'voiceHallSession', when: 'signedIn', load: () => import('../../areas/voicehall/HallSession') }],
  }),
  page({
    key: 'arbitration',
    title: '评审团',
    icon: 'fa-scale-balanced',
    signIn: false,
    nav: 'top',
    load: () => import('../../areas/arbitration/ArbitrationPage'),
  }),
  page({
    key: 'orderCenter',
    title: '订单中心',
    icon: 'fa-receipt',
    signIn: false,
    nav: 'bottom',
    // The ride parts fill the order center's places before it renders.
    load: async () => {
      await import('../../areas/rides/OrderCenterParts');
      return import('../../areas/orders/OrderCenter');
    },
    services: [{ slot: 'partnerSocket', when: 'signedIn', load: () => import('../../areas/hall/PartnerSocket') }],
  }),
  page({
    key: 'center',
    title: '陪玩中心',
    icon: 'fa-briefcase',
    signIn: true,
    nav: 'bottom',
    load: () => import('../../areas/work/Workbench'),
    services: [
      { slot: 'heartbeat', when: 'signedIn', load: () => import('../../areas/work/OnlineHeartbeat') },
      { slot: 'orderRecorder', when: 'signedIn', load: () => import('../../areas/work/recording/OrderRecorder') },
    ],
  }),
  page({
    key: 'profile',
    title: '个人中心',
    icon: 'fa-user',
    signIn: false,
    nav: 'bottom',
    load: () => import('../../areas/profile/ProfilePage'),
  }),
  page({
    key: 'wallet',
    title: '钱包',
    icon: 'fa-wallet',
    signIn: true,
    nav: null,
    fresh: true,
    load: () => import('../../areas/money/WalletPage'),
  }),
  page({
    key: 'quick',
    title: '快速下单',
    icon: 'fa-bolt',
    signIn: true,
    nav: null,
    load: () => import('../../areas/rides/WizardPage'),
  }),
  page({
    key: 'newcomer',
    title: '新人特惠',
    icon: 'fa-gift',
    signIn: true,
    nav: null,
    load: () => import('../../areas/home/NewcomerPage'),
  }),
  page({
    key: 'support',
    title: '客服中心',
    icon: 'fa-headset',
    signIn: false,
    nav: null,
    load: () => import('../../areas/support/SupportPage'),
    services: [{ slot: 'supportUnread', when: 'signedIn', load: () => import('../../areas/support/UnreadCounter') }],
  }),
  page({
    key: 'settings',
    title: '设置',
    icon: 'fa-gear',
    signIn: false,
    nav: null,
    load: () => import('../../areas/settings/SettingsPage'),
  }),
  page({
    key: 'following',
    title: '我的关注',
    icon: 'fa-heart',
    signIn: true,
    nav: null,
    load: () => import('../../areas/money/FollowingPage'),
  }),
  page({
    key: 'blocklist',
    title: '我的黑名单',
    icon: 'fa-ban',
    signIn: true,
    nav: null,
    load: () => import('../../areas/money/BlocklistPage'),
  }),
  // Test builds only (unit tests, browser tests): the sample area. The build replaces the mode in
  // place, so other builds drop the line and its chunks.
  ...(import.meta.env.MODE === 'test' || import.meta.env.MODE === 'e2e'
    ? [
        page({
          key: 'sample',
          title: '样例',
          icon: 'fa-flask',
          signIn: true,
          nav: null,
          testOnly: true,
          load: () => import('../../areas/sample/SamplePage'),
          services: [{ slot: 'sampleOpener', when: 'signedIn', load: () => import('../../areas/sample/SampleOpener') }],
        }),
        page({
          key: 'ai-probe',
          title: 'AI 通道',
          icon: 'fa-flask',
          signIn: false,
          nav: null,
          testOnly: true,
          services: [
            { slot: 'aiProbe', when: 'always', load: () => import('../../areas/ai/probe/AiProbe') },
            { slot: 'speechProbe', when: 'always', load: () => import('../../areas/speech/probe/SpeechProbe') },
          ],
        }),
        page({
          key: 'hall-probe',
          title: '入驻与考官',
          icon: 'fa-flask',
          signIn: true,
          nav: null,
          testOnly: true,
          load: () => import('../../areas/hall/HallProbePage'),
          services: [
            { slot: 'hallProbeOpener', when: 'signedIn', load: () => import('../../areas/hall/HallProbeOpener') },
          ],
        }),
        page({
          key: 'rides-probe',
          title: '顺风单与快速下单',
          icon: 'fa-flask',
          signIn: true,
          nav: null,
          testOnly: true,
          load: () => import('../../areas/rides/RidesProbePage'),
          services: [
            { slot: 'ridesProbeOpener', when: 'signedIn', load: () => import('../../areas/rides/RidesProbeOpener') },
          ],
        }),
      ]
    : []),
] as const;

/** Every page of the route map has its line (a declared page without one fails to compile here). */
type Unlisted = Exclude<PageKey, (typeof PAGE_TABLE)[number]['key']>;
const everyPageListed: [Unlisted] extends [never] ? true : { unlisted: Unlisted } = true;
void everyPageListed;

export const PAGE_KEYS: readonly PageKey[] = Object.freeze(PAGE_TABLE.map((r) => r.key));

export const PAGE_BY_KEY: Readonly<Record<PageKey, PageRecord<PageKey, unknown>>> = Object.freeze(
  Object.fromEntries(PAGE_TABLE.map((r) => [r.key, r as PageRecord<PageKey, unknown>])) as Record<
    PageKey,
    PageRecord<PageKey, unknown>
  >,
);

/** The flag of every flagged page. */
export const PAGE_FLAG: Readonly<Partial<Record<PageKey, FeatureFlagName>>> = Object.freeze(
  Object.fromEntries(PAGE_TABLE.filter((r) => r.flag !== null).map((r) => [r.key, r.flag])),
);

/** The plain list of the shipped pages (no loaders, no test-only pages), for tools that open
 *  every page of the real client. */
export const PAGE_LIST: ReadonlyArray<{ key: PageKey; title: string; flag: FeatureFlagName | null; signIn: boolean }> =
  Object.freeze(
    PAGE_TABLE.filter((r) => !('testOnly' in r && r.testOnly)).map(({ key, title, flag, signIn }) =>
      Object.freeze({ key, title, flag, signIn }),
    ),
  );

/** Every service of every page line. */
export const PAGE_SERVICES: readonly ServiceRecord[] = Object.freeze(
  PAGE_TABLE.flatMap((r): ServiceRecord[] => ('services' in r && r.services ? [...r.services] : [])),
);
