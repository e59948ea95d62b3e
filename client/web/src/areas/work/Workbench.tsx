// The partner center page ("陪玩中心"): six tabs with the orders dot and the gates, the onboarding
// tab with the hero and the duty switches, and the trial-call request above the page.

import './work.css';
import { useCallback, useEffect, useRef, useState } from 'react';
import { openVoiceWindow } from '../../generated/commands';
import { HttpError } from '../../shared/http';
import { STONE_ICON } from '../../shared/list';
import { useLatest } from '../../shared/load';
import { isDepositRequired, raiseDepositRequired } from '../../shared/session';
import { selectHasPendingWork, useApp, useAppStore } from '../../shared/store';
import type { CenterParams, PageProps } from '../../platform';
import { DepositTab, IncomeTab } from '../money';
import { GameIcon, guaranteeTiers, LevelBadge, marketApi, priceFor, type PartnerProfile } from '../market';
import { pendingTrials, respondTrial, setOnlineGames, setOnlineStatus } from './api';
import { messageOf, type ShowToast } from './Box';
import { ExamApplicationForm, ExamApplicationList, ExaminerTab, PartnerProfileEditor } from '../hall';
import { emit } from '../../shared/events';
import { PartnerOrdersTab } from './PartnerOrders';
import { publishProfile } from './profileBus';
import { RecordingsSection } from './recordings/RecordingsSection';
import {
  daysSince,
  goodRate,
  isWorkbenchTab,
  onboardingState,
  onboardingText,
  WORKBENCH_TABS,
  type WorkbenchTab,
} from './rules';

const RECORDINGS_FOOTER =
  '录音在订单服务开始后自动录制（只录陪玩这一端），自订单开始起保留 7 天，期间可下载；到期后平台仍长期保管。需要举证时在录音上选一个仲裁案提交为证据（评审团流程）。';

// ---------------------------------------------------------------- hero

export function PartnerHero({
  profile,
  onProfile,
  showToast,
}: {
  profile: PartnerProfile;
  onProfile: (p: PartnerProfile) => void;
  showToast: ShowToast;
}) {
  const [busy, setBusy] = useState(false);
  const on = (profile.online_status ?? 'offline') !== 'offline';
  const days = daysSince(profile['created_at'] as string | undefined, Date.now());
  const toggle = async () => {
    if (busy) return;
    setBusy(true);
    const next = on ? 'offline' : 'online';
    const ok = await setOnlineStatus(next);
    setBusy(false);
    if (!ok) return showToast(next === 'online' ? '上线失败，请稍后重试' : '下线失败，请稍后重试', 'error');
    showToast(next === 'online' ? '已切换为接单中，恢复派单' : '已切换为休息中，暂停派单', 'success');
    onProfile({ ...profile, online_status: next });
  };
  return (
    <div className="work-hero" data-testid="partner-hero">
      {profile.avatar_url ? (
        <img className="work-hero-avatar" src={profile.avatar_url} alt="" />
      ) : (
        <span className="work-hero-avatar" />
      )}
      <div className="work-hero-main">
        <div className="work-hero-name">
          {profile.nickname ?? ''} <LevelBadge level={profile.level} />{' '}
          <span className="work-badge success">已入驻</span>
        </div>
        <div className="work-muted">陪玩 ID：VQ-{profile.id}</div>
        <div className="work-hero-stats">
          {days !== null ? <span>入驻 {days} 天</span> : null}
          <span>接单 {profile.order_count ?? 0} 单</span>
          <span>好评率 {goodRate(profile.avg_rating)}</span>
          <span>评分 {profile.avg_rating ?? 0}</span>
        </div>
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={on}
        className={`work-switch${on ? ' on' : ''}`}
        title={on ? '点击切换为休息中' : '点击切换为接单中'}
        data-testid="duty-switch"
        onClick={() => void toggle()}
      >
        {on ? '接单中' : '休息中'}
      </button>
    </div>
  );
}

// ---------------------------------------------------------------- onboarding

function SkillRows({
  profile,
  onProfile,
  showToast,
}: {
  profile: PartnerProfile;
  onProfile: (p: PartnerProfile) => void;
  showToast: ShowToast;
}) {
  const [saving, setSaving] = useState(false);
  const games = profile.games?.length ? profile.games : profile.game ? [profile.game] : [];
  if (games.length === 0)
    return (
      <p className="work-muted">还没有通过考核的接单技能。点右上角「添加技能」去考一个，考核通过后就会出现在这里。</p>
    );
  const duty = profile.online_games ?? [];
  const flip = async (game: string) => {
    const turningOn = !duty.includes(game);
    const sent = turningOn ? [...duty, game] : duty.filter((g) => g !== game);
    setSaving(true);
    try {
      const r = await setOnlineGames(sent);
      onProfile({
        ...profile,
        online_games: r?.online_games ?? sent,
        ...(r?.online_status ? { online_status: r.online_status } : {}),
      });
      showToast(turningOn ? `已开启「${game}」接单` : `已关闭「${game}」接单`, 'success');
    } catch (e) {
      if (isDepositRequired(e)) raiseDepositRequired({ service_type: 'play', message: e.message });
      showToast(messageOf(e, '保存接单设置失败'), 'error');
    } finally {
      setSaving(false);
    }
  };
  return (
    <>
      {games.map((g) => {
        const price = priceFor(profile, g);
        const on = duty.includes(g);
        return (
          <div className="work-skill" key={g} data-testid="skill-row">
            <GameIcon name={g} />
            <span className="work-skill-game">{g}</span>
            <span className="work-muted">
              按{price.unit}结算{guaranteeTiers(profile, g).length > 0 ? ' · 支持保底' : ''}
            </span>
            <span className="work-skill-price">
              <img src={STONE_ICON} alt="" className="work-stone" />
              {price.price}/{price.unit}
            </span>
            <button
              type="button"
              role="switch"
              aria-checked={on}
              aria-label={g}
              className={`work-switch${on ? ' on' : ''}`}
              disabled={saving}
              title={on ? `点击关闭「${g}」接单` : `点击开启「${g}」接单`}
              onClick={() => void flip(g)}
            >
              {on ? '接单中' : '已关闭'}
            </button>
          </div>
        );
      })}
    </>
  );
}

export interface OnboardingTabProps {
  profile: PartnerProfile | null;
  onProfile: (p: PartnerProfile) => void;
  showToast: ShowToast;
}

export function OnboardingTab({ profile, onProfile, showToast }: OnboardingTabProps) {
  const [formOpen, setFormOpen] = useState(false);
  const [editing, setEditing] = useState(false);
  const [listRound, setListRound] = useState(0);
  const state = onboardingState(profile);

  if (formOpen)
    return (
      <ExamApplicationForm
        onBack={() => {
          setFormOpen(false);
          setListRound((r) => r + 1);
        }}
        onSuccess={() => showToast('申请已提交，等待考官接单', 'success')}
        onRecharge={() => emit('deposit-recharge-requested')}
      />
    );

  const rows: Array<[string, string | null | undefined]> = profile
    ? [
        ['陪玩昵称', profile.nickname],
        ['性别', profile.gender],
        ['所在地', profile.location],
        ['主玩游戏', profile.game],
        ['个人简介', profile.bio],
      ]
    : [];
  return (
    <div data-testid="onboarding-tab" data-state={state}>
      {state === 'unsubmitted' ? (
        <div className="work-panel">
          <h3>你还没有成为陪玩</h3>
          <p className="work-muted">{onboardingText(profile)}</p>
          <button type="button" className="ui-btn ui-btn-primary" onClick={() => setFormOpen(true)}>
            立即入驻
          </button>
        </div>
      ) : null}
      {state === 'pending' || state === 'rejected' ? (
        <section className="work-section">
          <div className="work-section-head">
            <h3>陪玩资料</h3>
          </div>
          <p>{onboardingText(profile)}</p>
          <div className="work-actions">
            <button type="button" className="ui-btn ui-btn-ghost" onClick={() => setEditing(true)}>
              编辑资料
            </button>
            <button type="button" className="ui-btn ui-btn-primary" onClick={() => setFormOpen(true)}>
              申请考核
            </button>
          </div>
        </section>
      ) : null}
      {state === 'approved' && profile ? (
        <>
          <PartnerHero profile={profile} onProfile={onProfile} showToast={showToast} />
          <section className="work-section" data-testid="skills">
            <div className="work-section-head">
              <h3>我的接单技能与定价</h3>
              <button type="button" className="work-link" onClick={() => setFormOpen(true)}>
                添加技能
              </button>
            </div>
            <SkillRows profile={profile} onProfile={onProfile} showToast={showToast} />
          </section>
          <section className="work-section">
            <div className="work-section-head">
              <h3>入驻资料</h3>
              <button type="button" className="work-link" onClick={() => setEditing(true)}>
                修改资料 ›
              </button>
            </div>
            {rows
              .filter(([, v]) => !!v)
              .map(([k, v]) => (
                <div className="work-kv" key={k}>
                  <span className="work-muted">{k}</span>
                  <span>{v}</span>
                </div>
              ))}
          </section>
        </>
      ) : null}
      {profile ? (
        <section className="work-section" data-testid="my-applications">
          <div className="work-section-head">
            <h3>我的考核申请</h3>
          </div>
          <ExamApplicationList key={listRound} />
        </section>
      ) : null}
      {editing ? (
        <PartnerProfileEditor
          open
          profile={profile}
          showToast={({ message, type }) => showToast(message, type)}
          onClose={() => setEditing(false)}
          onSaved={(p) => {
            setEditing(false);
            onProfile(p);
          }}
        />
      ) : null}
    </div>
  );
}

// ---------------------------------------------------------------- trial request

export function TrialRequestDialog({ showToast }: { showToast: ShowToast }) {
  const store = useAppStore();
  const request = useApp((s) => s.workbench.trialRequest);
  const [busy, setBusy] = useState(false);
  if (!request) return null;
  const clear = () => store.getState().actions.workbench.clearTrialRequest(request.id);
  const reject = () => {
    clear();
    respondTrial(request.id, 'reject').catch(() => {});
  };
  const accept = async () => {
    setBusy(true);
    try {
      await respondTrial(request.id, 'accept');
      openVoiceWindow({
        channel: String(request['channel'] ?? ''),
        partnerName: '客户',
        isTrial: true,
        trialSeconds: 180,
        orderId: null,
        speaker: 'companion',
        trialSessionId: request.id,
      }).catch(() => {});
    } catch (e) {
      showToast(messageOf(e, '请求失败'), 'error');
    } finally {
      setBusy(false);
      clear();
    }
  };
  return (
    <div className="ui-mask" style={{ zIndex: 1400 }} onClick={reject} data-testid="trial-request-mask">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="work-trial-title"
        className="ui-dialog work-dialog"
        data-testid="trial-request"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="work-trial-icon" aria-hidden="true">
          <i className="fas fa-phone-volume" />
        </div>
        <h3 id="work-trial-title" className="ui-dialog-title">
          收到试音请求
        </h3>
        <p>用户 #{String(request['user_id'] ?? '')} 邀请你试音（180 秒）</p>
        <div className="work-actions">
          <button type="button" className="ui-btn ui-btn-ghost" disabled={busy} onClick={reject}>
            拒绝
          </button>
          <button type="button" className="ui-btn ui-btn-primary" disabled={busy} onClick={() => void accept()}>
            接听
          </button>
        </div>
      </div>
    </div>
  );
}

// ---------------------------------------------------------------- the page

/**
 * `initialTab` picks the tab at mounting; a new `tabRequest` (a later opening of the page, e.g. its
 * route params) selects `initialTab` again while the page stays mounted.
 */
export function PartnerWorkbench({ initialTab, tabRequest }: { initialTab?: string | null; tabRequest?: object }) {
  const store = useAppStore();
  const toast = useApp((s) => s.actions.ui.showToast);
  const showToast: ShowToast = useCallback((message, type = 'info') => toast({ message, type }), [toast]);
  const trialFlag = useApp((s) => s.features.trial);
  const dot = useApp(selectHasPendingWork);
  const [profile, setProfileState] = useState<PartnerProfile | null>(null);
  const [phase, setPhase] = useState<'loading' | 'failed' | 'ready'>('loading');
  const [error, setError] = useState('');
  const [tab, setTab] = useState<WorkbenchTab>(() =>
    isWorkbenchTab(initialTab) ? initialTab : dot ? 'orders' : 'onboarding',
  );
  const profileLoads = useLatest<PartnerProfile | null>();
  const known = useRef<PartnerProfile | null>(null);

  useEffect(() => {
    if (isWorkbenchTab(initialTab)) setTab(initialTab);
  }, [initialTab, tabRequest]);

  const setProfile = useCallback((p: PartnerProfile | null) => {
    known.current = p;
    setProfileState(p);
    publishProfile(p);
  }, []);

  const load = useCallback(
    () =>
      profileLoads.run(
        () => marketApi.myProfile(),
        (p) => {
          setProfile(p);
          setPhase('ready');
        },
        (e) => {
          if (known.current) return setPhase('ready');
          setError(e instanceof HttpError && e.message ? e.message : messageOf(e, '加载陪玩资料失败'));
          setPhase('failed');
        },
      ),
    [setProfile, profileLoads],
  );
  useEffect(() => {
    void load();
  }, [load]);

  const approved = profile?.status === 'approved';
  const trialsLoaded = useRef(false);
  useEffect(() => {
    const wb = store.getState().actions.workbench;
    if (!trialFlag) {
      const held = store.getState().workbench.trialRequest;
      if (held) wb.clearTrialRequest(held.id);
      return;
    }
    if (!approved || trialsLoaded.current) return;
    trialsLoaded.current = true;
    pendingTrials().then(
      (r) => {
        const first = r?.items?.[0];
        if (first) wb.setTrialRequest(first);
      },
      () => {},
    );
  }, [trialFlag, approved, store]);

  if (phase === 'loading')
    return (
      <div className="work-page work-center" data-testid="workbench-loading">
        <i className="fas fa-spinner fa-spin" aria-hidden="true" /> 加载中...
      </div>
    );
  if (phase === 'failed')
    return (
      <div className="work-page work-center" data-testid="workbench-error">
        <p>{error}</p>
        <button
          type="button"
          className="ui-btn ui-btn-primary"
          onClick={() => {
            setPhase('loading');
            void load();
          }}
        >
          重试
        </button>
      </div>
    );

  const gate = approved
    ? null
    : { text: onboardingText(profile), actionLabel: '去陪玩入驻', onAction: () => setTab('onboarding') };
  return (
    <div className="work-page" data-testid="workbench">
      <div className="work-tabs" role="tablist">
        {WORKBENCH_TABS.map((t) => (
          <button
            key={t.key}
            type="button"
            role="tab"
            aria-selected={tab === t.key}
            className={`work-tab${tab === t.key ? ' on' : ''}`}
            onClick={() => setTab(t.key)}
          >
            {t.label}
            {t.key === 'orders' && dot ? (
              <span className="work-dot" data-testid="orders-dot" aria-label="有新订单" />
            ) : null}
          </button>
        ))}
      </div>
      <div className="work-tab-body" role="tabpanel">
        {tab === 'onboarding' ? <OnboardingTab profile={profile} onProfile={setProfile} showToast={showToast} /> : null}
        {tab === 'orders' ? (
          <PartnerOrdersTab approved={approved} showToast={showToast} onOnboarding={() => setTab('onboarding')} />
        ) : null}
        {tab === 'recordings' ? (
          <RecordingsSection
            viewerRole="companion"
            title="我录制的订单录音"
            onViewAll={() => showToast('全部录音 · 下一批原型交付')}
            footer={RECORDINGS_FOOTER}
            gate={gate}
          />
        ) : null}
        {tab === 'income' ? <IncomeTab showToast={showToast} gate={gate} /> : null}
        {tab === 'deposit' ? <DepositTab showToast={showToast} gate={gate} /> : null}
        {tab === 'examiner' ? <ExaminerTab /> : null}
      </div>
      {trialFlag ? <TrialRequestDialog showToast={showToast} /> : null}
    </div>
  );
}

export default function CenterPage({ params }: PageProps<CenterParams>) {
  return <PartnerWorkbench initialTab={params?.tab ?? null} tabRequest={params} />;
}
