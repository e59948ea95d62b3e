// The voice-call window's page: takes the call's parameters from the main program, asks once
// before the first direct link may expose the user's address, runs the call (panel or trial card),
// records and transcribes the partner's side of a paid order, and on hang-up releases everything
// before asking the main program to close the window.

import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { closeVoiceWindow, getVoiceParams, startWindowDrag, type VoiceParams } from '../../generated/commands';
import { listen } from '../../shared/bridge';
import { isEnterSubmit } from '../../shared/ui';
import { Avatar } from '../../shared/boot/Avatar';
import { acknowledgeP2pNotice, isP2pNoticeAcknowledged, isRelayOnly } from '../../shared/boot/voicePrefs';
import { checkAsrModel, fetchFeatureFlags, ModelDownloadDialog } from '../../shared/models';
import { resolveOriginOverride } from '../../shared/session';
import { subscribeSocket } from '../../shared/socket';
import type { RecordingHandle } from '../work';
import {
  assessmentIdOf,
  SHARE_FAILED,
  setRelayVideoCanvas,
  startCallScreenShare,
  stopCallScreenShare,
  type ShareTransport,
} from './share';
import {
  CONNECT_FAILED,
  getCallMicStream,
  joinVoiceCall,
  leaveVoiceCall,
  resumeCallAudio,
  setCallMuted,
  type AudioTransport,
  type NetworkStats,
} from './transport';
import './call.css';

// The partner-work pieces of a call (recording, transcription, trial close) load after the call
// view has drawn: the voice window's first content does not wait for the partner area.
type WorkModule = typeof import('../work');
let workImport: Promise<WorkModule> | null = null;
const workModule = (): Promise<WorkModule> => (workImport ??= import('../work'));

export type CallStatus = 'idle' | 'connecting' | 'connected' | 'disconnected' | 'error';

const NOTICE_TRANSCRIBE = '为保障服务质量，本次通话内容将被文字记录';
const NOTICE_NO_MODEL = '语音识别模型未下载，本次通话无法记录';
const NOTICE_PAUSED = '语音记录异常，已暂停记录';
const NOTICE_TRANSCRIBE_FAILED = '语音记录启动失败';
const NOTICE_NO_MIC = '无法访问麦克风，本次通话无法录音存档';
const NOTICE_RECORD_FAILED = '录音启动失败，本次通话无法存档';
const TRIAL_REJECTED = '陪玩拒绝了本次试音';
const TRIAL_RECONNECT_MS = 3000;

export const mmss = (s: number) =>
  `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(Math.floor(s % 60)).padStart(2, '0')}`;
const figure = (v: number | null | undefined) => (v === null || v === undefined ? '—' : String(v));
const closeWindow = () => void closeVoiceWindow().catch(() => {});

export function VoiceCallRoot() {
  const [params, setParams] = useState<VoiceParams | null>(null);
  const [trialOn, setTrialOn] = useState(false);
  const [originReady, setOriginReady] = useState(false);

  useEffect(() => {
    let gone = false;
    // The origin override (local runs, tests) is known before the first request of this page.
    void resolveOriginOverride().then(() => {
      if (gone) return;
      setOriginReady(true);
      void fetchFeatureFlags().then((f) => !gone && setTrialOn(f.trial));
    });
    let off: (() => void) | undefined;
    listen<VoiceParams>('voice-params', (p) => setParams(p)).then(
      (u) => (gone ? u() : (off = u)),
      () => {},
    );
    getVoiceParams().then(
      (p) => {
        if (!gone && p) setParams(p);
      },
      () => {},
    );
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') closeWindow();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      gone = true;
      off?.();
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  if (!params || !originReady) return null;
  return <CallView params={params} trialOn={trialOn} onClose={closeWindow} />;
}

interface CallViewProps {
  params: VoiceParams;
  trialOn: boolean;
  onClose: () => void;
}

export function CallView({ params, trialOn, onClose }: CallViewProps) {
  const trialMode = params.is_trial && trialOn;
  const hidden = params.is_trial && !trialOn;
  const trialSeconds = params.trial_seconds > 0 ? params.trial_seconds : 180;

  const [status, setStatus] = useState<CallStatus>('idle');
  const [peerOnline, setPeerOnline] = useState(false);
  const [muted, setMuted] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [elapsed, setElapsed] = useState(0);
  const [channel, setChannel] = useState('');
  const [input, setInput] = useState('');
  const [sharing, setSharing] = useState(false);
  const [shareVia, setShareVia] = useState<ShareTransport | null>(null);
  const [audioVia, setAudioVia] = useState<AudioTransport>('relay');
  const [waiting, setWaiting] = useState<string | null>(null);
  const [relayOnce, setRelayOnce] = useState(false);
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const [remoteTrack, setRemoteTrack] = useState(false);
  const [relayVideo, setRelayVideo] = useState(false);
  const [audioBlocked, setAudioBlocked] = useState(false);
  const [modelDialog, setModelDialog] = useState(false);
  const [recording, setRecording] = useState(false);
  const [stats, setStats] = useState<NetworkStats | null>(null);

  const videoRef = useRef<HTMLVideoElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const drawing = useRef(false);
  const recorder = useRef<RecordingHandle | null>(null);
  const [work, setWork] = useState<WorkModule | null>(null);
  const monitor = useRef<{ stop(): void } | null>(null);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const joined = useRef(false);
  const ended = useRef(false);
  const sharingRef = useRef(false);
  const latest = useRef({ params, trialMode });
  latest.current = { params, trialMode };

  const drawJpeg = useCallback((jpeg: Uint8Array) => {
    const canvas = canvasRef.current;
    if (!canvas || drawing.current) return;
    drawing.current = true;
    createImageBitmap(new Blob([jpeg as Uint8Array<ArrayBuffer>], { type: 'image/jpeg' }))
      .then((img) => {
        canvas.width = img.width;
        canvas.height = img.height;
        canvas.getContext('2d')?.drawImage(img, 0, 0);
        img.close();
        setRelayVideo(true);
      })
      .catch(() => {})
      .finally(() => (drawing.current = false));
  }, []);

  const join = useCallback(
    async (ch: string, forceRelay: boolean) => {
      setStatus('connecting');
      setError('');
      try {
        await joinVoiceCall(
          ch,
          {
            onJoined: () => setStatus('connected'),
            onPeerJoined: () => setPeerOnline(true),
            onPeerLeft: () => setPeerOnline(false),
            onLeft: () => setStatus('disconnected'),
            onError: (t) => {
              setError(t);
              setStatus('error');
            },
            onRemoteVideoFrame: drawJpeg,
            onRemoteVideoTrack: (track) => {
              const v = videoRef.current;
              setRemoteTrack(track !== null);
              if (!v) return;
              if (!track) {
                v.srcObject = null;
                return;
              }
              v.srcObject = new MediaStream([track]);
              v.muted = true;
              void v.play().catch(() => {});
              track.onmute = track.onended = () => setRemoteTrack(false);
              track.onunmute = () => setRemoteTrack(true);
            },
            onTransportChanged: setAudioVia,
            onNetworkStats: setStats,
            onAudioBlocked: setAudioBlocked,
            onRemoteVideoActive: setRelayVideo,
          },
          forceRelay ? { forceRelay: true } : {},
        );
      } catch (e) {
        setError(e instanceof Error && e.message ? e.message : CONNECT_FAILED);
        setStatus('error');
      }
    },
    [drawJpeg],
  );

  const requestJoin = useCallback(
    (raw: string) => {
      if (latest.current.params.is_trial && !latest.current.trialMode) return;
      const ch = raw.trim();
      if (!ch) return;
      setChannel(ch);
      if (!isRelayOnly() && !isP2pNoticeAcknowledged()) {
        setWaiting(ch);
        return;
      }
      setRelayOnce(false);
      void join(ch, false);
    },
    [join],
  );

  useEffect(() => {
    setRelayVideoCanvas(canvasRef.current);
    return () => setRelayVideoCanvas(null);
  });

  // The first showing with a channel joins once (a trial whose flag comes late: when its card shows).
  useEffect(() => {
    if (hidden || joined.current) return;
    joined.current = true;
    if (params.channel.trim()) requestJoin(params.channel);
  }, [hidden, params.channel, requestJoin]);

  // The call timer restarts at every "connected".
  useEffect(() => {
    if (status !== 'connected') return;
    setElapsed(0);
    const t = setInterval(() => setElapsed((s) => s + 1), 1000);
    timer.current = t;
    return () => {
      clearInterval(t);
      if (timer.current === t) timer.current = null;
    };
  }, [status]);

  const stopWork = useCallback(async () => {
    const m = monitor.current;
    monitor.current = null;
    const r = recorder.current;
    recorder.current = null;
    try {
      m?.stop();
    } catch {
      // already stopped
    }
    await (r?.stop() ?? Promise.resolve()).catch(() => {});
  }, []);

  const release = useCallback(async () => {
    if (timer.current !== null) clearInterval(timer.current);
    timer.current = null;
    stopCallScreenShare();
    sharingRef.current = false;
    await stopWork();
    const { params: p, trialMode: tm } = latest.current;
    if (tm && p.trial_session_id)
      await workModule()
        .then((w) => w.closeTrial(p.trial_session_id!))
        .catch(() => {});
    leaveVoiceCall();
  }, [stopWork]);

  const hangUp = useCallback(async () => {
    if (ended.current) return;
    ended.current = true;
    await release();
    onClose();
  }, [release, onClose]);

  useEffect(
    () => () => {
      if (!ended.current) {
        ended.current = true;
        void release();
      }
    },
    [release],
  );

  // The trial's length.
  useEffect(() => {
    if (trialMode && status === 'connected' && elapsed >= trialSeconds) void hangUp();
  }, [trialMode, status, elapsed, trialSeconds, hangUp]);

  // Trial events.
  const sessionId = params.trial_session_id;
  useEffect(() => {
    if (!trialMode || !sessionId) return;
    const sub = subscribeSocket<{ type?: string; data?: { id?: unknown } }>('/api/v1/ws/trial', {
      reopenDelay: () => TRIAL_RECONNECT_MS,
      onMessage: (m) => {
        const id = m?.data?.id;
        if (m?.type === 'trial_rejected') {
          if (id !== undefined && id !== null && Number(id) !== sessionId) return;
          setError(TRIAL_REJECTED);
          void hangUp();
        } else if (m?.type === 'trial_closed' && Number(id) === sessionId) void hangUp();
      },
    });
    return () => sub.dispose();
  }, [trialMode, sessionId, hangUp]);

  const share = useCallback(async () => {
    if (sharingRef.current) return;
    sharingRef.current = true;
    setSharing(true);
    try {
      const via = await startCallScreenShare({
        frameRate: 60,
        assessmentId: assessmentIdOf(channel),
        onError: setError,
        onTransport: setShareVia,
        onStopped: () => {
          sharingRef.current = false;
          setSharing(false);
          setShareVia(null);
        },
      });
      setShareVia(via);
    } catch (e) {
      sharingRef.current = false;
      setSharing(false);
      setShareVia(null);
      setError(e instanceof Error && e.message ? e.message : SHARE_FAILED);
    }
  }, [channel]);

  const unshare = useCallback(() => {
    stopCallScreenShare();
    sharingRef.current = false;
    setSharing(false);
    setShareVia(null);
  }, []);

  // Automatic sharing.
  useEffect(() => {
    if (params.auto_share_screen && status === 'connected' && !sharingRef.current) void share();
  }, [params.auto_share_screen, status, share]);

  // The partner's side of a paid order: recording and transcription while connected.
  const recordable = status === 'connected' && !trialMode && params.speaker === 'companion';
  useEffect(() => {
    if (!recordable) return;
    let gone = false;
    const stream = getCallMicStream();
    if (!stream) setNotice(NOTICE_NO_MIC);
    else {
      workModule().then(
        (w) => {
          if (gone) return;
          setWork(w);
          try {
            recorder.current = w.startOrderRecording(stream, {
              channel,
              speaker: 'companion',
              ...(params.order_id ? { orderId: params.order_id } : {}),
              onRecording: setRecording,
            });
          } catch {
            setNotice(NOTICE_RECORD_FAILED);
          }
        },
        () => !gone && setNotice(NOTICE_RECORD_FAILED),
      );
    }
    return () => {
      gone = true;
      const r = recorder.current;
      recorder.current = null;
      void r?.stop().catch(() => {});
      setRecording(false);
    };
  }, [recordable, channel, params.order_id]);

  const [monitorRun, setMonitorRun] = useState(0);
  const transcribable = recordable && !!params.order_id;
  useEffect(() => {
    if (!transcribable) return;
    let gone = false;
    setNotice(NOTICE_TRANSCRIBE);
    void Promise.all([checkAsrModel(), workModule()]).then(([m, w]) => {
      if (gone) return;
      if (!m.ready) {
        setNotice(NOTICE_NO_MODEL);
        setModelDialog(true);
        return;
      }
      try {
        monitor.current = w.startTranscriptMonitor({
          orderId: params.order_id,
          channel,
          localStream: getCallMicStream(),
          onStatus: (s) => {
            if (s === 'error') setNotice(NOTICE_PAUSED);
            else {
              setNotice(NOTICE_NO_MODEL);
              setModelDialog(true);
            }
          },
        });
      } catch {
        setNotice(NOTICE_TRANSCRIBE_FAILED);
      }
    });
    return () => {
      gone = true;
      const m = monitor.current;
      monitor.current = null;
      m?.stop();
    };
  }, [transcribable, channel, params.order_id, monitorRun]);

  const toggleMute = () => {
    setCallMuted(!muted);
    setMuted(!muted);
  };

  // Dragging: the window itself, or the panel inside a page that is not the window's.
  const drag = (e: ReactMouseEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest('button')) return;
    if (window.location.pathname.endsWith('voice.html')) {
      void startWindowDrag().catch(() => {});
      return;
    }
    const start = { x: e.clientX - offset.x, y: e.clientY - offset.y };
    const move = (m: MouseEvent) => setOffset({ x: m.clientX - start.x, y: m.clientY - start.y });
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };

  if (hidden) return null;

  const noticeDialog = waiting !== null && (
    <div className="call-mask">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="call-p2p-title"
        className="call-notice"
        data-testid="p2p-notice"
      >
        <h3 id="call-p2p-title">语音房将尝试 P2P 直连</h3>
        <p>
          P2P 直连可降低延迟，但对方可能获知你的<b>公网 IP 和网络端口</b>。
          在考核或陪玩等与陌生人通话的场景中，请确认你接受这一风险。
        </p>
        <p className="call-small">
          选择仅中继后，本次语音和屏幕共享都将经Brelmond服务器转发。你也可以在「设置 → 音频」中永久开启仅中继。
        </p>
        <div className="call-row">
          <button
            type="button"
            className="call-btn"
            onClick={() => {
              const ch = waiting;
              setWaiting(null);
              setRelayOnce(true);
              void join(ch, true);
            }}
          >
            仅本次中继
          </button>
          <button
            type="button"
            className="call-btn call-primary"
            onClick={() => {
              const ch = waiting;
              acknowledgeP2pNotice();
              setWaiting(null);
              setRelayOnce(false);
              void join(ch, false);
            }}
          >
            同意并继续
          </button>
        </div>
        <button type="button" className="call-link" onClick={() => void hangUp()}>
          暂不连接
        </button>
      </div>
    </div>
  );

  const retry = status === 'error' && channel && (
    <button type="button" className="call-btn" onClick={() => void join(channel, relayOnce)}>
      重试
    </button>
  );
  const soundButton = audioBlocked && (
    <button type="button" className="call-btn call-primary" onClick={() => void resumeCallAudio()}>
      <i className="fas fa-volume-up" aria-hidden="true" /> 点击开启声音
    </button>
  );
  const media = (
    <>
      <video
        ref={videoRef}
        className="call-video"
        muted
        playsInline
        style={{ display: remoteTrack ? 'block' : 'none' }}
        data-testid="remote-video"
      />
      <canvas
        ref={canvasRef}
        className="call-video"
        style={{ display: relayVideo && !remoteTrack ? 'block' : 'none' }}
        data-testid="relay-video"
      />
    </>
  );

  if (trialMode) {
    const left = Math.max(0, trialSeconds - elapsed);
    const line = {
      connecting: '正在接通…',
      connected: peerOnline ? '通话中' : '正在等待对方接听…',
      disconnected: '通话已结束',
      error: '连接失败',
      idle: '准备中…',
    }[status];
    return (
      <div className="call-trial" data-testid="trial-card" onMouseDown={drag}>
        <Avatar
          value={params.peer_avatar_url ?? ''}
          style={{ width: 104, height: 104, borderRadius: '50%' }}
          alt={params.partner_name}
        />
        <div className="call-name">{params.partner_name}</div>
        <div className="call-status">{line}</div>
        <div className="call-countdown" data-testid="trial-left">
          {mmss(left)}
        </div>
        <div className="call-small">试陪最长 {Math.round(trialSeconds / 60)} 分钟，到时自动结束</div>
        {error && (
          <div className="call-error" role="alert">
            {error}
          </div>
        )}
        {notice && <div className="call-small">{notice}</div>}
        {retry}
        {soundButton}
        {media}
        <div className="call-row">
          <button
            type="button"
            className={`call-round${muted ? ' call-on' : ''}`}
            onClick={toggleMute}
            aria-label={muted ? '取消静音' : '静音'}
            title={muted ? '取消静音' : '静音'}
          >
            <i className={`fas ${muted ? 'fa-microphone-slash' : 'fa-microphone'}`} aria-hidden="true" />
          </button>
          <button
            type="button"
            className="call-round call-hang"
            onClick={() => void hangUp()}
            aria-label="挂断"
            title="挂断"
          >
            <i className="fas fa-phone-slash" aria-hidden="true" />
          </button>
        </div>
        {noticeDialog}
      </div>
    );
  }

  const statusLine = {
    idle: '输入频道号加入',
    connecting: '连接中...',
    connected: peerOnline ? '通话中' : '等待对方加入',
    disconnected: '已断开',
    error: '连接失败',
  }[status];
  const qColor = { good: 'var(--success)', fair: 'var(--warning)', poor: 'var(--error)', unknown: 'var(--text-muted)' }[
    stats?.quality ?? 'unknown'
  ];

  // Dialogs sit outside the moved panel: its transform would make it their containing block.
  return (
    <>
      <div
        className="call-panel"
        data-testid="call-panel"
        style={{ transform: `translate(${offset.x}px, ${offset.y}px)` }}
      >
        <div className="call-head" onMouseDown={drag}>
          <i
            className="fas fa-headset"
            aria-hidden="true"
            style={{ color: status === 'connected' ? 'var(--success)' : undefined }}
          />
          <div className="call-grow">
            <div className="call-name">{params.partner_name}</div>
            <div className="call-status" data-testid="call-status">
              {status === 'connected' && <span className="call-dot" aria-hidden="true" />}
              {statusLine}
              {status === 'connected' && (
                <>
                  {' '}
                  <i
                    className="fas fa-signal"
                    style={{ color: qColor }}
                    title={`RTT ${figure(stats?.rttMs)}ms · 丢包 ${figure(stats?.lossPercent)}% · 下行 ${figure(stats?.bitrateKbps)}kbps`}
                    aria-hidden="true"
                  />
                  <span aria-label={`通话时长 ${mmss(elapsed)}`}> · {mmss(elapsed)}</span>
                </>
              )}
            </div>
          </div>
          {status !== 'idle' && (
            <button
              type="button"
              className="call-round call-hang call-small-round"
              onClick={() => void hangUp()}
              aria-label={status === 'connecting' ? '取消' : '挂断'}
              title={status === 'connecting' ? '取消' : '挂断'}
            >
              <i className="fas fa-phone-slash" aria-hidden="true" />
            </button>
          )}
        </div>
        {status !== 'idle' && channel && (
          <button
            type="button"
            className="call-channel"
            title="点击复制频道号"
            onClick={() => void navigator.clipboard?.writeText(channel).catch(() => {})}
          >
            频道: {channel} <i className="fas fa-copy" aria-hidden="true" />
          </button>
        )}
        {notice && (
          <div className="call-small" data-testid="call-notice">
            <i className="fas fa-shield-alt" aria-hidden="true" /> {notice}
          </div>
        )}
        {status === 'idle' && (
          <div className="call-row">
            <input
              className="call-input"
              placeholder="输入频道号"
              aria-label="输入频道号"
              value={input}
              onChange={(e) => setInput(e.target.value)}
              onKeyDown={(e) => isEnterSubmit(e) && requestJoin(input)}
            />
            <button
              type="button"
              className="call-btn call-primary"
              disabled={!input.trim()}
              onClick={() => requestJoin(input)}
            >
              加入频道
            </button>
          </div>
        )}
        {error && (
          <div className="call-error" role="alert">
            {error}
          </div>
        )}
        {retry}
        {media}
        {soundButton}
        {status === 'connected' && (
          <div className="call-controls">
            <span className="call-small" data-testid="call-transport">
              {audioVia === 'p2p' ? 'P2P 直连' : '服务器中转'}
              {sharing && shareVia ? (shareVia === 'p2p' ? ' · 画面直连' : ' · 画面中转') : ''}
            </span>
            <div className="call-row">
              <button type="button" className="call-btn" onClick={() => void (sharing ? unshare() : share())}>
                <i className="fas fa-desktop" aria-hidden="true" /> {sharing ? '停止共享' : '共享屏幕'}
              </button>
              <button type="button" className="call-btn" onClick={toggleMute}>
                <i className={`fas ${muted ? 'fa-microphone-slash' : 'fa-microphone'}`} aria-hidden="true" />{' '}
                {muted ? '取消静音' : '静音'}
              </button>
              <button type="button" className="call-btn call-danger" onClick={() => void hangUp()}>
                挂断
              </button>
            </div>
          </div>
        )}
      </div>
      {work && <work.RecordingNotice recording={recording} />}
      {noticeDialog}
      <ModelDownloadDialog
        open={modelDialog}
        kind="asr"
        reason="通话转写需要语音识别模型"
        onClose={() => setModelDialog(false)}
        onReady={() => {
          setModelDialog(false);
          setMonitorRun((n) => n + 1);
        }}
      />
    </>
  );
}
