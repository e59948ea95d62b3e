// The main window's order recorder: records the partner's side of the newest in-progress order
// (speaker "companion") with its external transcript, flushes the queue at sign-in and every
// 60 s, and shows the recording notice when recording starts.

import '../work.css';
import { useEffect, useRef, useState } from 'react';
import { selectIncomingPlayOrders, useApp } from '../../../shared/store';
import type { Order } from '../../market';
import { startExternalTranscriptMonitor, type MonitorHandle } from '../transcript/monitor';
import { flushRecordingQueue, startOrderRecording, type RecordingHandle } from './recorder';

export const MIC_REFUSED = '无法访问麦克风，本单服务过程无法录音存档（请检查系统麦克风权限）';
export const START_FAILED = '录音启动失败，本单服务过程无法存档';
export const FLUSH_EVERY_MS = 60_000;

export function recordingChannel(o: Order): string {
  return `external:${o.voice_room_platform || 'other'}:${o.id}`;
}

interface Session {
  stream: MediaStream;
  recording: RecordingHandle | null;
  monitor: MonitorHandle | null;
}

function endSession(s: Session | null): void {
  if (!s) return;
  for (const t of s.stream.getTracks()) t.stop();
  void s.recording?.stop().catch(() => {});
  try {
    s.monitor?.stop();
  } catch {
    /* ignored */
  }
}

/** Records the given order while it is in progress; returns the recording flag. */
export function useOrderRecordingController(
  order: Order | null,
  speaker: string,
  onError: (message: string) => void,
): boolean {
  const [recording, setRecording] = useState(false);
  const active = order && order.status === 'in_progress' ? order : null;
  const activeId = active?.id ?? null;
  const channel = active ? recordingChannel(active) : null;
  const latestError = useRef(onError);
  latestError.current = onError;

  useEffect(() => {
    if (activeId === null || channel === null) {
      setRecording(false);
      return;
    }
    let current = true;
    let session: Session | null = null;
    let reported = '';
    const report = (message: string, cause?: unknown) => {
      console.warn('[order-recording]', message, cause ?? '');
      if (!current || reported === message) return;
      reported = message;
      latestError.current(message);
    };
    void (async () => {
      let stream: MediaStream;
      try {
        stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      } catch (e) {
        if (!current) return;
        setRecording(false);
        report(MIC_REFUSED, e);
        return;
      }
      if (!current) {
        for (const t of stream.getTracks()) t.stop();
        return;
      }
      const s: Session = { stream, recording: null, monitor: null };
      try {
        s.recording = startOrderRecording(stream, {
          channel,
          speaker,
          orderId: activeId,
          onRecording: (on) => current && setRecording(on),
          onError: (m) => report(m),
        });
      } catch (e) {
        for (const t of stream.getTracks()) t.stop();
        report(START_FAILED, e);
        return;
      }
      if (speaker === 'companion') {
        try {
          s.monitor = await startExternalTranscriptMonitor({
            stream,
            orderId: activeId,
            channel,
            onError: (m) => console.warn('[order-transcribe]', m),
          });
        } catch {
          console.warn('[order-recording] 麦克风转写不可用');
        }
      }
      if (!current) endSession(s);
      else session = s;
    })();
    return () => {
      current = false;
      endSession(session);
      session = null;
    };
  }, [activeId, channel, speaker]);

  return recording;
}

export function RecordingNotice({ recording }: { recording: boolean }) {
  const prev = useRef<boolean | undefined>(undefined);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (recording && !prev.current) setOpen(true);
    prev.current = recording;
  }, [recording]);
  if (!open) return null;
  return (
    <div className="ui-mask" style={{ zIndex: 1200 }}>
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="work-rec-title"
        className="ui-dialog work-dialog"
        data-testid="recording-notice"
      >
        <div className="work-rec-head">
          <span className="work-rec-dot" aria-hidden="true" />
          <h3 id="work-rec-title" className="ui-dialog-title">
            录音存档
          </h3>
        </div>
        <p>为符合监管要求，本次服务过程正在录音存档（自订单开始起保留 7 天）</p>
        <div className="work-actions">
          <button type="button" className="ui-btn ui-btn-primary" onClick={() => setOpen(false)}>
            我知道了
          </button>
        </div>
      </div>
    </div>
  );
}

/** The service of the "orderRecorder" slot. */
export default function OrderRecorder() {
  const orders = useApp(selectIncomingPlayOrders) as Order[];
  const toast = useApp((s) => s.actions.ui.showToast);
  const current = orders.find((o) => o.status === 'in_progress') ?? null;
  const recording = useOrderRecordingController(current, 'companion', (message) => toast({ message, type: 'error' }));
  useEffect(() => {
    void flushRecordingQueue();
    const t = setInterval(() => void flushRecordingQueue(), FLUSH_EVERY_MS);
    return () => clearInterval(t);
  }, []);
  return (
    <>
      <span hidden data-testid="order-recorder" data-recording={recording ? 'yes' : 'no'} />
      <RecordingNotice recording={recording} />
    </>
  );
}
