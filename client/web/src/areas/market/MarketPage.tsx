// The partner market page: the grid over the profile list, the place-order dialog and the
// profile view of a chosen partner.

import { useCallback, useEffect, useState } from 'react';
import { openPrivateChat } from '../../shared/list';
import { useLatest } from '../../shared/load';
import { useApp, useAppStore } from '../../shared/store';
import type { PageProps, PartnerParams } from '../../platform';
import { getProfile, levelList, listProfiles } from './api';
import { MarketGrid } from './MarketGrid';
import { MarketHeader } from './MarketHeader';
import { PlaceOrderDialog } from './PlaceOrderDialog';
import { ProfileView, VISITOR_NOTICE, type OrderChoice } from './ProfileView';
import { useShell } from '../../platform';
import { SamplePlayerProvider } from './player';
import { FeatureFlagsProvider, useFeatureFlags } from './widgets';
import type { PartnerProfile, PriceType } from './types';

export { VISITOR_NOTICE };
export const MARKET_EMPTY = '该游戏暂时没有在线陪玩，看看别的吧～';

export interface Selection {
  profile: PartnerProfile;
  mode: 'visitor' | 'self-preview';
  unread: number;
}

export default function MarketPage({ params }: PageProps<PartnerParams>) {
  return (
    <FeatureFlagsProvider>
      <SamplePlayerProvider>
        <Market params={params} />
      </SamplePlayerProvider>
    </FeatureFlagsProvider>
  );
}

function Market({ params }: PageProps<PartnerParams>) {
  const store = useAppStore();
  const user = useApp((s) => s.auth.user);
  const showToast = useApp((s) => s.actions.ui.showToast);
  const toast = useCallback(
    (message: string, type: 'info' | 'success' | 'error' | 'warning' = 'info') => showToast({ message, type }),
    [showToast],
  );
  const [levels, setLevels] = useState<string[] | null>(null);
  const shell = useShell();
  const flags = useFeatureFlags();
  const [ordering, setOrdering] = useState<{
    profile: PartnerProfile;
    game: string | null;
    priceType?: PriceType;
    quantity?: number;
  } | null>(null);
  const [selected, setSelected] = useState<Selection | null>(null);
  const [refresh, setRefresh] = useState(0);
  const levelLoads = useLatest<Awaited<ReturnType<typeof levelList>>>();
  // The full profile of the one selected; a newer selection or closing drops it.
  const details = useLatest<Awaited<ReturnType<typeof getProfile>>>();

  useEffect(() => {
    void levelLoads.run(
      levelList,
      (list) =>
        setLevels(
          (Array.isArray(list) ? list : [])
            .map((l) => l?.name)
            .filter((n): n is string => typeof n === 'string' && n !== ''),
        ),
      (e) => toast(e instanceof Error && e.message ? e.message : '加载陪玩等级失败', 'error'),
    );
    return () => levelLoads.cancel();
  }, [toast, levelLoads]);

  const isOwn = (p: PartnerProfile) => !!user && p.user_id !== undefined && p.user_id === user.id;

  const select = useCallback(
    (p: PartnerProfile) => {
      const own = !!user && p.user_id === user.id;
      const unread = p.user_id !== undefined ? (store.getState().chat.unreadByPeer[String(p.user_id)] ?? 0) : 0;
      setSelected({ profile: p, mode: own ? 'self-preview' : 'visitor', unread });
      if (p.order_summary) return details.cancel();
      void details.run(
        () => getProfile(p.id),
        (full) => {
          if (!full?.order_summary) return;
          setSelected((s) =>
            s && s.profile.id === p.id ? { ...s, profile: { ...s.profile, order_summary: full.order_summary } } : s,
          );
        },
      );
    },
    [store, user, details],
  );

  const order = (p: PartnerProfile, game: string | null, choice?: OrderChoice) => {
    if (isOwn(p)) return toast(VISITOR_NOTICE);
    setOrdering({
      profile: p,
      game,
      ...(choice?.priceType ? { priceType: choice.priceType } : {}),
      ...(choice ? { quantity: choice.quantity } : {}),
    });
  };

  const chat = (p: PartnerProfile) => {
    if (!user) return toast('请先登录', 'error');
    if (isOwn(p)) return toast(VISITOR_NOTICE);
    if (p.user_id === undefined) return;
    openPrivateChat({ user_id: p.user_id, nickname: p.nickname ?? '', avatar_url: p.avatar_url ?? null }, store);
  };

  // Openings from outside: a profile to show, a profile to order from. Each runs once per opening
  // with this render's handlers; a later sign-in must not open the profile or the order again.
  useEffect(() => {
    if (params.profile) select(params.profile as PartnerProfile);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per opening (above)
  }, [params.profile]);
  useEffect(() => {
    if (params.orderFrom) order(params.orderFrom as PartnerProfile, null);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per opening (above)
  }, [params.orderFrom]);

  return (
    <div className="mk-page" data-testid="market-page">
      <MarketGrid
        load={listProfiles}
        toast={toast}
        onSelect={select}
        onOrder={order}
        onChat={chat}
        emptyText={MARKET_EMPTY}
        levelOptions={levels}
        {...(params.search !== undefined ? { searchSeed: params.search } : {})}
        initialGame={params.game ?? null}
        refreshToken={refresh + (params.revision ?? 0)}
        renderHeader={(c) => <MarketHeader {...c} />}
        columns={5}
        gap={13}
        bodyPadding="14px 18px 18px"
      />
      {selected ? (
        <ProfileView
          key={selected.profile.id}
          profile={selected.profile}
          mode={selected.mode}
          unread={selected.unread}
          toast={toast}
          onClose={() => {
            details.cancel();
            setSelected(null);
          }}
          onOrder={(p, choice) => order(p, choice.game, choice)}
          onChat={chat}
          {...(flags.channel
            ? { onInvite: (p: PartnerProfile) => p.user_id !== undefined && void shell.invitePartnerToTry(p.user_id) }
            : {})}
          onSect={() => shell.navigate('sect')}
        />
      ) : null}
      {ordering ? (
        <PlaceOrderDialog
          profile={ordering.profile}
          game={ordering.game}
          initialPriceType={ordering.priceType ?? null}
          initialQuantity={ordering.quantity ?? null}
          onClose={() => setOrdering(null)}
          onCreated={() => {
            setOrdering(null);
            setRefresh((n) => n + 1);
          }}
        />
      ) : null}
    </div>
  );
}
