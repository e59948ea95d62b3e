// The settings page: the audio tab (volume, spoken AI replies, relay-only calls) and the about tab
// (version, update, the two recognition programs, log upload).

import { useCallback, useEffect, useRef, useState } from 'react';
import type { PageProps, NoParams } from '../../platform';
import { isRelayOnly, setRelayOnly } from '../../shared/boot/voicePrefs';
import { clientVersion } from '../../shared/http';
import { useApp } from '../../shared/store';
import {
  readSidecars,
  runUpdate,
  runUpdateCheck,
  sidecarAction,
  uploadResultText,
  type SidecarKind,
  type SidecarStatuses,
  type UpdateState,
} from './about';
import { isSpeechEnabled, setSpeechEnabled } from '../speech';
import { Switch } from './Switch';
import './settings.css';

export const SETTINGS_TABS = [
  { id: 'audio', label: '音频', title: '音量设置' },
  { id: 'about', label: '关于', title: '关于' },
] as const;
type TabId = (typeof SETTINGS_TABS)[number]['id'];

/** The publisher line of the about tab (a build setting; nothing shown when unset). */
const PUBLISHER_LINE: string = (import.meta.env['VITE_VELQ_PUBLISHER_LINE'] as string | undefined) ?? '';

export default function SettingsPage(_props: PageProps<NoParams>) {
  const [tab, setTab] = useState<TabId>('audio');
  const current = SETTINGS_TABS.find((t) => t.id === tab)!;
  return (
    <section className="settings-page animate-fade-in-up" data-testid="settings-page">
      <header className="settings-head">
        <h2>设置</h2>
        <p className="settings-muted">管理你的账户和应用偏好</p>
      </header>
      <div className="settings-tabs" role="tablist" aria-label="设置">
        {SETTINGS_TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={t.id === tab}
            className={`settings-tab${t.id === tab ? ' active' : ''}`}
            onClick={() => setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div className="card settings-card" role="tabpanel" aria-label={current.title}>
        <h3 className="settings-card-title">{current.title}</h3>
        {tab === 'audio' ? <AudioTab /> : <AboutTab />}
      </div>
    </section>
  );
}

function AudioTab() {
  const volume = useApp((s) => s.audio.volume);
  const setVolume = useApp((s) => s.actions.audio.setVolume);
  const [speech, setSpeech] = useState(isSpeechEnabled);
  const [relay, setRelay] = useState(isRelayOnly);
  const percent = Math.round(volume * 100);
  return (
    <div className="settings-rows">
      <div className="settings-row">
        <div className="settings-row-text">
          <div className="settings-row-title">音量</div>
          <div className="settings-muted">控制所有软件内声音的音量</div>
        </div>
        <div className="settings-volume">
          <input
            type="range"
            min={0}
            max={100}
            step={1}
            value={percent}
            aria-label="音量"
            onChange={(e) => setVolume(Number(e.target.value) / 100)}
          />
          <span data-testid="settings-volume">{percent}%</span>
        </div>
      </div>
      <div className="settings-row">
        <div className="settings-row-text">
          <div className="settings-row-title">AI 语音播报</div>
          <div className="settings-muted">
            陪伴页 AI 回复（含局内事件评论、欢迎语）自动朗读；关闭后只显示文字，也不再消耗语音合成配额。
          </div>
        </div>
        <Switch
          on={speech}
          label="AI 语音播报"
          onChange={(on) => {
            setSpeechEnabled(on);
            setSpeech(isSpeechEnabled());
          }}
        />
      </div>
      <div className="settings-row">
        <div className="settings-row-text">
          <div className="settings-row-title">语音房仅中继</div>
          <div className="settings-muted">
            开启后不尝试 P2P 直连，避免向对方暴露你的公网 IP
            和网络端口。语音与屏幕共享将经服务器中转，延迟和流量成本可能更高。
          </div>
        </div>
        <Switch
          on={relay}
          label="语音房仅中继"
          onChange={(on) => {
            setRelayOnly(on);
            setRelay(isRelayOnly());
          }}
        />
      </div>
    </div>
  );
}

/** Runs work while the component is mounted; answers after unmount are dropped. */
function useAlive() {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}

function AboutTab() {
  const alive = useAlive();
  const [version, setVersion] = useState('');
  const [update, setUpdate] = useState<UpdateState>({ kind: 'idle' });

  useEffect(() => {
    void clientVersion().then((v) => alive.current && setVersion(v));
  }, [alive]);

  const check = async () => {
    setUpdate({ kind: 'checking' });
    const next = await runUpdateCheck();
    if (alive.current) setUpdate(next);
  };
  const install = async () => {
    setUpdate({ kind: 'updating' });
    const next = await runUpdate();
    if (alive.current) setUpdate(next);
  };

  return (
    <div className="settings-rows">
      <div className="settings-about-head">
        <img src="/logo.png" alt="" className="settings-logo" />
        <div>
          <div className="settings-row-title">Brelmond电竞</div>
          <div className="settings-muted" data-testid="settings-version">
            版本 {version || '...'} · 你的智能AI伙伴
          </div>
          {PUBLISHER_LINE ? <div className="settings-muted">{PUBLISHER_LINE}</div> : null}
        </div>
      </div>

      <div className="settings-row" data-testid="settings-update" data-state={update.kind}>
        <UpdateBlock state={update} onCheck={() => void check()} onInstall={() => void install()} />
      </div>

      <div className="settings-block">
        <div className="settings-row-title">应用偏好</div>
        <p className="settings-muted">
          启动与窗口、本地模型与快捷键在顶栏齿轮的『偏好设置』里调整；账户与安全在个人中心 › 编辑资料里管理。
        </p>
      </div>

      <Sidecars />
      <LogUpload />
    </div>
  );
}

function UpdateBlock({
  state,
  onCheck,
  onInstall,
}: {
  state: UpdateState;
  onCheck: () => void;
  onInstall: () => void;
}) {
  switch (state.kind) {
    case 'idle':
      return (
        <button type="button" className="ui-btn ui-btn-primary" onClick={onCheck}>
          检查更新
        </button>
      );
    case 'checking':
      return (
        <button type="button" className="ui-btn ui-btn-primary" disabled>
          正在检查...
        </button>
      );
    case 'upToDate':
      return (
        <>
          <span className="settings-ok">已是最新版本</span>
          <button type="button" className="ui-btn ui-btn-ghost" onClick={onCheck}>
            重新检查
          </button>
        </>
      );
    case 'available':
      return (
        <>
          <span className="settings-warn">发现新版本 v{state.version}，更新将重启应用</span>
          <button type="button" className="ui-btn ui-btn-primary" onClick={onInstall}>
            立即更新并重启
          </button>
        </>
      );
    case 'updating':
      return (
        <button type="button" className="ui-btn ui-btn-primary" disabled>
          正在退出并更新，应用将自动重启…
        </button>
      );
    case 'error':
      return (
        <>
          <span className="settings-error">检查失败，请重试</span>
          <button type="button" className="ui-btn ui-btn-ghost" onClick={onCheck}>
            重试
          </button>
        </>
      );
  }
}

const SIDECAR_CARDS: ReadonlyArray<{ kind: SidecarKind; name: string }> = [
  { kind: 'ocr', name: 'OCR' },
  { kind: 'asr', name: '语音识别 (ASR)' },
];

function Sidecars() {
  const alive = useAlive();
  const [statuses, setStatuses] = useState<SidecarStatuses>({ ocr: null, asr: null });
  const latest = useRef(statuses);
  const [refreshing, setRefreshing] = useState(false);
  const [busy, setBusy] = useState<Record<SidecarKind, boolean>>({ ocr: false, asr: false });
  // The reason of the last failed start or stop, until the next action.
  const [failure, setFailure] = useState<Record<SidecarKind, string | null>>({ ocr: null, asr: null });

  const refresh = useCallback(async () => {
    setRefreshing(true);
    const next = await readSidecars(latest.current);
    if (!alive.current) return;
    latest.current = next;
    setStatuses(next);
    setRefreshing(false);
  }, [alive]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  // A start may take up to 30 s: the card stays busy until the refresh after it.
  const act = async (kind: SidecarKind, action: 'start' | 'kill') => {
    setBusy((b) => ({ ...b, [kind]: true }));
    setFailure((f) => ({ ...f, [kind]: null }));
    const reason = await sidecarAction(kind, action);
    await refresh();
    if (!alive.current) return;
    setBusy((b) => ({ ...b, [kind]: false }));
    setFailure((f) => ({ ...f, [kind]: reason }));
  };

  return (
    <div className="settings-block">
      <div className="settings-block-head">
        <div className="settings-row-title">Sidecar 状态</div>
        <button
          type="button"
          className="ui-btn ui-btn-ghost"
          aria-label="刷新"
          disabled={refreshing}
          onClick={() => void refresh()}
        >
          <i className={`fas fa-rotate${refreshing ? ' settings-spin' : ''}`} aria-hidden="true" /> 刷新
        </button>
      </div>
      <div className="settings-sidecars">
        {SIDECAR_CARDS.map(({ kind, name }) => {
          const s = statuses[kind];
          const running = s?.running === true;
          const downloading = s?.downloading === true;
          const held = busy[kind];
          return (
            <div key={kind} className="settings-sidecar" data-testid={`sidecar-${kind}`} aria-busy={held}>
              <div className="settings-row-title">{name}</div>
              {downloading ? (
                <span className="settings-warn">模型下载中...</span>
              ) : running ? (
                <span className="settings-ok">{typeof s?.pid === 'number' ? `PID: ${s.pid}` : '运行中'}</span>
              ) : (
                <span className="settings-muted">已停止</span>
              )}
              {failure[kind] ? (
                <span className="settings-error" role="alert" data-testid={`sidecar-${kind}-error`}>
                  {failure[kind]}
                </span>
              ) : null}
              <div className="settings-sidecar-btns">
                {running ? (
                  <button
                    type="button"
                    className="ui-btn ui-btn-danger"
                    disabled={held}
                    onClick={() => void act(kind, 'kill')}
                  >
                    停止
                  </button>
                ) : null}
                {downloading ? (
                  <button type="button" className="ui-btn ui-btn-ghost" disabled>
                    下载中...
                  </button>
                ) : (
                  <button
                    type="button"
                    className="ui-btn ui-btn-primary"
                    disabled={running || held}
                    onClick={() => void act(kind, 'start')}
                  >
                    启动
                  </button>
                )}
              </div>
            </div>
          );
        })}
      </div>
    </div>
  );
}

function LogUpload() {
  const alive = useAlive();
  const [sending, setSending] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  const send = async () => {
    if (sending) return;
    setSending(true);
    setResult(null);
    const r = await uploadResultText();
    if (!alive.current) return;
    setResult(r);
    setSending(false);
  };
  return (
    <div className="settings-row">
      <div className="settings-row-text">
        <div className="settings-row-title">上传日志</div>
        <div className="settings-muted">上传近期应用日志到服务器，帮助开发者排查问题</div>
        {result ? (
          <div className={result.ok ? 'settings-ok' : 'settings-error'} data-testid="settings-log-result" role="status">
            {result.text}
          </div>
        ) : null}
      </div>
      <button type="button" className="ui-btn ui-btn-ghost" disabled={sending} onClick={() => void send()}>
        {sending ? '上传中...' : '上传日志'}
      </button>
    </div>
  );
}
