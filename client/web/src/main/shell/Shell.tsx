// The main window's root: title bar, sidebar and the current page of the page table; the dialogs
// any page may open; the services of the page table; the back-end events, the DOM events between
// areas and the window's background work (session restore and renewal, flags). The AI-partner
// session (game choice, mode switch, detection) is the game area's: its service in a slot, and
// its global shortcuts, which the root renders from its start; the root only shows the session's
// state on its element.

import * as cmd from '../../generated/commands';
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { createAudio, runSessionEnd, SOUNDS, useAppEvent } from '../../shared/boot';
import { win } from '../../shared/bridge';
import { onEach, usePageEvent, type PageEventMap } from '../../shared/events';
import { apiRequest } from '../../shared/http';
import { ModelDownloadDialog, type ModelKind } from '../../shared/models';
import { apiUrl, jsonHeaders, startRenewalLoop, stopRenewalLoop } from '../../shared/session';
import {
  fetchFeatureFlags,
  FEATURE_OFF_NOTICE,
  selectHasPendingWork,
  selectTotalUnread,
  useApp,
  useAppStore,
  type ChannelInvite,
} from '../../shared/store';
import { ConfirmDialog } from '../../shared/ui';
import type { NavTarget, PartnerParams, Route, ServiceRecord, SupportOrder, WalletParams } from '../../platform';
import { provider } from '../../platform/providers';
import { ShellContext, type ShellApi, type ShellDialog, type ShellDialogProps } from '../../platform/shell';
import { GameHotkeys } from '../../areas/game/GameHotkeys';
import { AccountSettingsDialog } from '../dialogs/AccountSettingsDialog';
import { CloseConfirmDialog } from '../dialogs/CloseConfirmDialog';
import { ExaminerProfileDialog } from '../dialogs/ExaminerProfileDialog';
import { MessagesOverlay } from '../dialogs/MessagesOverlay';
import { ModelSourcesDialog } from '../dialogs/ModelSourcesDialog';
import { NotificationPanel } from '../dialogs/NotificationPanel';
import { PersonaEditorDialog } from '../dialogs/PersonaEditorDialog';
import { PreferencesDialog } from '../dialogs/PreferencesDialog';
import { RealNameHost } from '../dialogs/RealNameHost';
import { RechargeDialog } from '../dialogs/RechargeDialog';
import { hashRoute, orderIdOf, pageAllowed, SIGN_IN_REQUIRED } from './navigation';
import { PAGE_BY_KEY, PAGE_SERVICES } from './pageTable';
import { PageView } from './pages';
import { ServiceHost } from './ServiceHost';
import { Sidebar } from './Sidebar';
import { TitleBar } from './TitleBar';
import { ToastHost } from './ToastHost';
import '../main.css';

const DEPOSIT_TEXT = '押金 200 元（真实支付）；未缴纳无法开启接单';
export const PROFILE_LOAD_FAILED = '资料加载失败，请稍后重试';
export const PROFILE_MISSING = '资料不存在';
export const NO_PLAY_PROFILE = '该用户没有陪玩资料';
export const CHANNEL_ENTERED = '已进入频道';
export const ENTER_CHANNEL_FIRST = '请先进入频道，再邀请 TA 试音';
export const INVITE_SENT = '邀请已发出';
export const INVITE_FAILED = '邀请失败';

function clearFragment(): void {
  if (window.location.hash === '') return;
  history.replaceState(history.state, '', window.location.pathname + window.location.search);
}

/** The page shown: its route and a counter that starts a "fresh" page anew at every opening. */
interface Current {
  route: Route;
  serial: number;
}

/** The shell's own handling of the page events it listens to. */
type ShellHandlers = { [K in keyof PageEventMap]?: (detail: PageEventMap[K]) => void };

interface ModelRequest {
  kind: ModelKind;
  reason?: string;
  /** Runs when the model is ready (the dialog stays on its ready step until "完成"). */
  onReady?: () => void;
}

/** `services`: the page table's services unless a test hands its own. */
export function Shell({ services = PAGE_SERVICES }: { services?: readonly ServiceRecord[] } = {}) {
  const store = useAppStore();
  const user = useApp((s) => s.auth.user);
  const signedIn = useApp((s) => s.auth.isLoggedIn);
  const flags = useApp((s) => s.features);
  const closeOpen = useApp((s) => s.ui.isCloseConfirmModalOpen);
  const rechargeOpen = useApp((s) => s.ui.rechargeOpen);
  const pendingWork = useApp(selectHasPendingWork);
  const totalUnread = useApp(selectTotalUnread);
  const pendingPeer = useApp((s) => s.chat.pendingChatPeer);
  const trialRequest = useApp((s) => s.workbench.trialRequest);
  const {
    showToast,
    setCloseConfirmModalOpen,
    openRecharge: storeOpenRecharge,
    closeRecharge,
  } = useApp((s) => s.actions.ui);
  const selectedGame = useApp((s) => s.game.selectedGame);
  const aiActive = useApp((s) => s.game.aiActive);

  const [current, setCurrent] = useState<Current>({ route: { page: 'overview' }, serial: 0 });
  const [supportUnread, setSupportUnread] = useState(0);
  usePageEvent('velq-support-unread-changed', (n) => {
    if (typeof n === 'number') setSupportUnread(n);
  });
  const page = current.route.page;
  const [messagesOpen, setMessagesOpen] = useState(false);
  const [panelOpen, setPanelOpen] = useState(false);
  const [depositPrompt, setDepositPrompt] = useState<{ message?: string } | null>(null);
  const [flagsLoaded, setFlagsLoaded] = useState(false);
  const [restored, setRestored] = useState(false);
  const [logoutOpen, setLogoutOpen] = useState(false);
  const [dialog, setDialog] = useState<{ name: ShellDialog; props: ShellDialogProps } | null>(null);
  const [modelRequest, setModelRequest] = useState<ModelRequest | null>(null);
  const profileLookup = useRef(0);

  // Values the event handlers read without re-subscribing.
  const live = useRef({ page, flags, signedIn });
  live.current = { page, flags, signedIn };
  const ending = useRef(false);

  const toast = useCallback(
    (message: string, type: 'info' | 'error' | 'success' = 'info') => showToast({ message, type }),
    [showToast],
  );

  // Navigation: a page's parameters travel with its route and are dropped when another page shows.
  const show = useCallback((route: Route) => {
    live.current.page = route.page;
    setCurrent((c) => ({ route, serial: c.serial + 1 }));
  }, []);

  const navigate = useCallback(
    (target: NavTarget | Route) => {
      if (target === 'messages') {
        setMessagesOpen(true);
        return;
      }
      const route: Route = typeof target === 'string' ? { page: target } : target;
      if (!pageAllowed(route.page, live.current.flags)) {
        toast(FEATURE_OFF_NOTICE);
        return;
      }
      if (PAGE_BY_KEY[route.page].signIn && !live.current.signedIn) {
        toast(SIGN_IN_REQUIRED, 'error');
        return;
      }
      show(route);
      if (route.page !== 'arbitration') clearFragment();
    },
    [show, toast],
  );

  const guarded = useCallback(
    (run: () => void) => {
      if (!live.current.signedIn) {
        toast(SIGN_IN_REQUIRED, 'error');
        return;
      }
      run();
    },
    [toast],
  );

  const openWallet = useCallback(
    (currency: WalletParams['currency'] = 'coin', records = false) =>
      navigate({ page: 'wallet', params: { currency, records } }),
    [navigate],
  );
  const openPartnerCenter = useCallback(
    (tab: string | null = null) => navigate({ page: 'center', params: tab === null ? {} : { tab } }),
    [navigate],
  );
  const openRecharge = useCallback(() => guarded(() => storeOpenRecharge()), [guarded, storeOpenRecharge]);
  const openPartner = useCallback((seeds: PartnerParams) => navigate({ page: 'partner', params: seeds }), [navigate]);
  const openSupport = useCallback(
    (order: SupportOrder | null = null) => navigate({ page: 'support', params: order === null ? {} : { order } }),
    [navigate],
  );

  // Profiles looked up by the partner area; only the newest lookup counts.
  const lookUpProfile = useCallback(
    async (userId: number, failure: string) => {
      const seq = ++profileLookup.current;
      const find = provider('partnerProfile');
      let profile = null;
      try {
        profile = find ? await find(userId) : null;
      } catch {
        profile = null;
      }
      if (seq !== profileLookup.current) return;
      if (profile) openPartner({ profile });
      else toast(failure, 'error');
    },
    [openPartner, toast],
  );

  // Channel invitations.
  const acceptChannelInvite = useCallback(
    (invite: ChannelInvite) => {
      const ch = store.getState().actions.channel;
      ch.clearPendingInvite();
      if (!live.current.flags.channel) return toast(FEATURE_OFF_NOTICE);
      ch.setCurrentChannel(invite.channel_id);
      navigate('channel');
      toast(CHANNEL_ENTERED, 'success');
    },
    [store, navigate, toast],
  );
  const invitePartnerToTry = useCallback(
    async (userId: number) => {
      if (!live.current.flags.channel) return toast(FEATURE_OFF_NOTICE);
      const channelId = store.getState().channel.currentChannelId;
      if (channelId === null) {
        toast(ENTER_CHANNEL_FIRST);
        navigate('channel');
        return;
      }
      const invite = provider('channelInvite');
      try {
        if (!invite) throw new Error(INVITE_FAILED);
        await invite(channelId, userId);
        toast(INVITE_SENT, 'success');
      } catch (e) {
        toast(e instanceof Error && e.message ? e.message : INVITE_FAILED, 'error');
      }
    },
    [store, navigate, toast],
  );

  // Ending the session (logout or expiry): the areas' cleanups (the AI partner's mode goes off),
  // renewal stopped, the session cleared, then the back end swaps the main window for the login
  // window.
  const endSession = useCallback(async () => {
    if (ending.current) return;
    ending.current = true;
    await runSessionEnd();
    stopRenewalLoop();
    await store.getState().actions.auth.logout();
    await cmd.requestLogin().catch(() => {});
  }, [store]);

  // Start: restore, flags.
  useEffect(() => {
    let alive = true;
    void store
      .getState()
      .actions.auth.restoreSession()
      .finally(() => alive && setRestored(true));
    void fetchFeatureFlags().then((f) => {
      if (!alive) return;
      store.getState().actions.features.setFeatureFlags(f);
      setFlagsLoaded(true);
    });
    return () => {
      alive = false;
    };
  }, [store]);

  // Renewal while signed in.
  useEffect(() => {
    if (!signedIn) return;
    return startRenewalLoop();
  }, [signedIn]);

  // Address routing once the flags are loaded and the session check is done.
  const applyHash = useCallback(() => {
    const r = hashRoute(window.location.hash, {
      flags: live.current.flags,
      signedIn: live.current.signedIn,
      current: live.current.page,
    });
    if (r.kind === 'none') return;
    if (r.kind === 'wallet-gold') return openWallet('coin', true);
    if (r.clearHash) clearFragment();
    if (r.kind === 'show') show({ page: r.page });
    if (r.toast) toast(r.toast.message, r.toast.type);
  }, [openWallet, show, toast]);

  useEffect(() => {
    if (!flagsLoaded || !restored) return;
    applyHash();
    window.addEventListener('hashchange', applyHash);
    return () => window.removeEventListener('hashchange', applyHash);
  }, [flagsLoaded, restored, applyHash]);

  useEffect(() => {
    if (page === 'arbitration' && flagsLoaded && !flags.arbitration) show({ page: 'overview' });
  }, [page, flags.arbitration, flagsLoaded, show]);

  // A pending chat peer set by any page opens the overlay.
  useEffect(() => {
    if (pendingPeer) setMessagesOpen(true);
  }, [pendingPeer]);

  // Trial ring while a trial request is held.
  useEffect(() => {
    if (!flags.trial || !trialRequest) return;
    const audio = createAudio(SOUNDS.ring);
    audio.loop = true;
    audio.play()?.catch(() => {});
    return () => {
      audio.pause();
      audio.src = '';
    };
  }, [flags.trial, trialRequest]);

  // Back-end events.
  useAppEvent('CloseConfirmRequested', () => setCloseConfirmModalOpen(true));
  useAppEvent('ProfileRequested', () => openPartnerCenter());

  // Window focus: restore the session, withdraw an open close confirmation.
  useEffect(() => {
    const onFocus = () => {
      void store.getState().actions.auth.restoreSession();
      if (store.getState().ui.isCloseConfirmModalOpen) {
        setCloseConfirmModalOpen(false);
        cmd.resetCloseConfirmState().catch(() => {});
      }
    };
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [store, setCloseConfirmModalOpen]);

  // Requests of the areas, as DOM events on the window (real-name verification: RealNameHost).
  useEffect(() => {
    const handlers: ShellHandlers = {
      'velq-auth-expired': () => void endSession(),
      'deposit-required': (d) => setDepositPrompt({ message: typeof d?.message === 'string' ? d.message : undefined }),
      'deposit-recharge-requested': () => openRecharge(),
      'sect-open-partner': (profile) => {
        if (!live.current.flags.sect) return toast(FEATURE_OFF_NOTICE);
        openPartner({ profile });
      },
      'sect-open-channel': () => {
        if (!live.current.flags.channel) return toast(FEATURE_OFF_NOTICE);
        navigate('channel');
      },
      'velq-open-order-center': (d) => {
        const orderId = orderIdOf(d);
        if (orderId !== null) navigate({ page: 'orderCenter', params: { orderId } });
      },
      'velq-model-download-request': (d) =>
        setModelRequest({
          kind: d?.kind === 'asr' ? 'asr' : 'ocr',
          reason: typeof d?.reason === 'string' ? d.reason : undefined,
        }),
      'velq-open-model-settings': () => setDialog({ name: 'modelSources', props: {} }),
    };
    return onEach(handlers);
  }, [endSession, navigate, openPartner, openRecharge, toast]);

  // Window buttons and dragging.
  const dragFallback = useCallback(async (e: MouseEvent) => {
    const startX = e.screenX;
    const startY = e.screenY;
    let origin: { x: number; y: number };
    try {
      origin = await win.outerPosition();
    } catch {
      return;
    }
    const move = (ev: globalThis.MouseEvent) => {
      win.setPosition(origin.x + ev.screenX - startX, origin.y + ev.screenY - startY).catch(() => {});
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  }, []);
  const startDrag = useCallback(
    (e: MouseEvent) => {
      cmd.startWindowDrag().catch(() => void dragFallback(e));
    },
    [dragFallback],
  );
  const toggleMaximize = useCallback(async () => {
    try {
      if (await win.isMaximized()) await win.unmaximize();
      else await win.maximize();
    } catch {
      await cmd.toggleMaximize().catch(() => {});
    }
  }, []);
  const requestClose = useCallback(async () => {
    try {
      const answer = await cmd.requestWindowClose();
      if (answer === 'prompt') setCloseConfirmModalOpen(true);
    } catch {
      // the back end exits, hides or does nothing
    }
  }, [setCloseConfirmModalOpen]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.altKey && e.key === 'Enter') {
        e.preventDefault();
        void toggleMaximize();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [toggleMaximize]);

  const refreshBalance = useCallback(async () => {
    try {
      const r = await apiRequest<{ stone_balance?: number }>(
        apiUrl('/api/v1/currency/balance'),
        { headers: jsonHeaders() },
        '获取余额失败',
      );
      if (typeof r?.stone_balance === 'number')
        store.getState().actions.auth.updateUser({ stone_balance: r.stone_balance });
    } catch {
      // the balance shows again at the next restore
    }
  }, [store]);

  const api: ShellApi = useMemo(
    () => ({
      page,
      route: current.route,
      navigate,
      openWallet,
      openPartnerCenter,
      openGrabHall: () => navigate({ page: 'orderCenter', params: { segment: 'hall' } }),
      openRecharge,
      openQuickOrder: () => navigate('quick'),
      openNewcomer: () => navigate('newcomer'),
      openFollowList: (kind) => navigate(kind),
      openPersonalCenter: () => guarded(() => navigate('profile')),
      openSupport,
      openPartner,
      openPartnerProfile: (userId) => lookUpProfile(userId, PROFILE_LOAD_FAILED),
      openFollowedProfile: async (user) => {
        if (user.service_type !== 'play') {
          profileLookup.current++;
          return toast(NO_PLAY_PROFILE, 'error');
        }
        await lookUpProfile(user.id, PROFILE_MISSING);
      },
      acceptChannelInvite,
      declineChannelInvite: () => store.getState().actions.channel.clearPendingInvite(),
      invitePartnerToTry,
      openDialog: (name, props = {}) => {
        if (name === 'examiner' && !live.current.signedIn) return toast(SIGN_IN_REQUIRED, 'error');
        setDialog({ name, props });
      },
      requestModelDownload: (kind, reason, onReady) => setModelRequest({ kind, reason, onReady }),
    }),
    [
      page,
      current.route,
      navigate,
      openWallet,
      openPartnerCenter,
      openRecharge,
      guarded,
      openSupport,
      openPartner,
      lookUpProfile,
      acceptChannelInvite,
      invitePartnerToTry,
      store,
      toast,
    ],
  );

  const examinerLabel = '考官入驻';

  return (
    <ShellContext.Provider value={api}>
      <div
        className="ui2 shell"
        data-testid="main-root"
        data-page={page}
        data-game={selectedGame}
        data-ai={aiActive ? 'on' : 'off'}
        data-flags-loaded={flagsLoaded ? 'yes' : 'no'}
      >
        <TitleBar
          user={user}
          supportUnread={user ? supportUnread : 0}
          messageUnread={totalUnread}
          examinerLabel={examinerLabel}
          onDragStart={startDrag}
          onRecharge={openRecharge}
          onNewcomer={api.openNewcomer}
          onSearch={(text) => openPartner({ search: text })}
          onSupport={() => openSupport()}
          onMessages={() => navigate('messages')}
          onFollowing={() => api.openFollowList('following')}
          onBlocklist={() => api.openFollowList('blocklist')}
          onPersonal={api.openPersonalCenter}
          onExaminer={() => api.openDialog('examiner')}
          onNotifications={() => setPanelOpen((v) => !v)}
          onLogout={() => setLogoutOpen(true)}
          onPreferences={() => api.openDialog('preferences')}
          onMinimize={() => void win.minimize().catch(() => {})}
          onMaximize={() => void toggleMaximize()}
          onClose={() => void requestClose()}
        />
        <div className="layout">
          <Sidebar
            current={page}
            flags={flags}
            pendingWork={pendingWork}
            onNavigate={navigate}
            onQuickOrder={api.openQuickOrder}
          />
          <main className="content" data-testid="page" data-page={page}>
            <PageView
              key={PAGE_BY_KEY[page].fresh ? `${page}-${current.serial}` : page}
              pageKey={page}
              params={current.route.params}
            />
          </main>
        </div>
        <ServiceHost services={services} signedIn={signedIn} />
        <GameHotkeys />

        <NotificationPanel open={panelOpen} onClose={() => setPanelOpen(false)} />
        <MessagesOverlay
          open={messagesOpen}
          onClose={() => {
            setMessagesOpen(false);
            store.getState().actions.chat.setOpenChatSession(null);
            store.getState().actions.chat.setPendingChatPeer(null);
            show({ page: 'overview' });
          }}
          onOpenSupport={() => {
            setMessagesOpen(false);
            openSupport();
          }}
        />
        <RechargeDialog open={rechargeOpen} onClose={closeRecharge} onRecharged={() => void refreshBalance()} />
        <PreferencesDialog open={dialog?.name === 'preferences'} onClose={() => setDialog(null)} />
        <ModelSourcesDialog open={dialog?.name === 'modelSources'} onClose={() => setDialog(null)} />
        <AccountSettingsDialog open={dialog?.name === 'account'} onClose={() => setDialog(null)} />
        <ExaminerProfileDialog open={dialog?.name === 'examiner'} onClose={() => setDialog(null)} />
        <PersonaEditorDialog
          open={dialog?.name === 'persona'}
          onClose={() => setDialog(null)}
          agentId={dialog?.props.agentId ?? null}
        />
        <ConfirmDialog
          open={depositPrompt !== null}
          title="需要先缴纳押金"
          description={DEPOSIT_TEXT + (depositPrompt?.message ? ` · ${depositPrompt.message}` : '')}
          confirmText="去缴纳押金"
          onConfirm={() => {
            setDepositPrompt(null);
            openPartnerCenter('deposit');
          }}
          onCancel={() => setDepositPrompt(null)}
        />
        <ConfirmDialog
          open={logoutOpen}
          title="确定退出登录？"
          description="退出后需要重新登录才能继续使用。"
          confirmText="退出登录"
          tone="danger"
          onConfirm={() => {
            setLogoutOpen(false);
            void endSession();
          }}
          onCancel={() => setLogoutOpen(false)}
        />
        <RealNameHost ready={restored} />
        {modelRequest ? (
          <ModelDownloadDialog
            open
            kind={modelRequest.kind}
            reason={modelRequest.reason}
            onClose={() => setModelRequest(null)}
            onReady={() => modelRequest.onReady?.()}
          />
        ) : null}
        <CloseConfirmDialog
          open={closeOpen}
          onChosen={() => setCloseConfirmModalOpen(false)}
          onDismiss={() => {
            setCloseConfirmModalOpen(false);
            cmd.resetCloseConfirmState().catch(() => {});
          }}
        />
        <ToastHost />
      </div>
    </ShellContext.Provider>
  );
}
