// "克隆我的音色": the limits and price from the server, then the paid clone of one chosen audio
// file (sample upload → enrolment → sample removal). It cannot be closed while uploading.

import { useEffect, useRef, useState } from 'react';
import { emit } from '../../shared/events';
import { useLatest } from '../../shared/load';
import { getToken } from '../../shared/session/storage';
import { LAYERS, useModal } from '../../shared/ui';
import {
  type ClonePreview,
  CloneRequestIds,
  deleteSample,
  enrollClonedVoice,
  fetchClonePreview,
  uploadSample,
} from './clone';
import './companion.css';

type Step =
  | { kind: 'loading' }
  | { kind: 'confirm'; preview: ClonePreview }
  | { kind: 'uploading'; preview: ClonePreview }
  | { kind: 'success'; preview: ClonePreview; name: string; balance: number; count: number }
  | { kind: 'error'; preview: ClonePreview | null; message: string };

export interface CloneDialogProps {
  open: boolean;
  onClose: () => void;
  /** A new voice was cloned: its id. */
  onCloned: (voiceId: string) => void;
}

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => (typeof r.result === 'string' ? resolve(r.result) : reject(new Error('读取音频失败')));
    r.onerror = () => reject(new Error('读取音频失败'));
    r.readAsDataURL(file);
  });
}

// One per page: a retry after closing and reopening still reuses a failed attempt's id.
const requestIds = new CloneRequestIds();

export function CloneDialog({ open, onClose, onCloned }: CloneDialogProps) {
  const [step, setStep] = useState<Step>({ kind: 'loading' });
  const [name, setName] = useState('我的音色');
  const box = useRef<HTMLDivElement>(null);
  const picker = useRef<HTMLInputElement>(null);
  const uploading = step.kind === 'uploading';
  const close = () => {
    if (!uploading) onClose();
  };
  useModal(open, box, { onEscape: close, escape: !uploading });

  const previews = useLatest<ClonePreview>();
  useEffect(() => {
    if (!open) return;
    setStep({ kind: 'loading' });
    setName('我的音色');
    void previews.run(
      fetchClonePreview,
      (preview) => setStep({ kind: 'confirm', preview }),
      (e) => setStep({ kind: 'error', preview: null, message: messageOf(e, '获取音色克隆信息失败') }),
    );
    return () => previews.cancel();
  }, [open, previews]);

  if (!open) return null;

  const upload = async (file: File, preview: ClonePreview) => {
    if (!getToken()) {
      setStep({ kind: 'error', preview, message: '请先登录后再克隆音色' });
      return;
    }
    setStep({ kind: 'uploading', preview });
    const requestId = requestIds.idFor(file);
    let sample: { url: string; token: string } | null = null;
    try {
      const data = await readDataUrl(file);
      sample = await uploadSample(data);
      const voiceName = name.trim() || '我的音色';
      const r = await enrollClonedVoice({ url: sample.url, name: voiceName, requestId });
      if (!r.success || !r.voice_id) throw new Error(r.error || '克隆失败');
      requestIds.succeeded();
      const balance =
        typeof r.stone_balance === 'number'
          ? r.stone_balance
          : Math.max(0, preview.stone_balance - preview.price_stones);
      const count =
        typeof r.voice_count === 'number' ? r.voice_count : Math.min(preview.max_voices, preview.voice_count + 1);
      setStep({ kind: 'success', preview, name: voiceName, balance, count });
      onCloned(r.voice_id);
    } catch (e) {
      requestIds.failedWith(file, requestId);
      setStep({ kind: 'error', preview, message: messageOf(e, '克隆失败，可重新上传') });
    } finally {
      if (sample) void deleteSample(sample.token).catch(() => {});
    }
  };

  const pick = () => picker.current?.click();
  const preview = step.kind === 'loading' ? null : step.preview;

  let body;
  if (step.kind === 'loading') body = <p className="companion-muted">正在读取余额与音色数量…</p>;
  else if (step.kind === 'uploading') body = <p className="companion-muted">正在上传并克隆…</p>;
  else if (step.kind === 'success')
    body = (
      <>
        <h4>✅ 克隆成功</h4>
        <p>{`音色「${step.name}」已加入音色列表（${step.count}/${step.preview.max_voices}）`}</p>
        <p className="companion-muted">{`本次消耗 ${step.preview.price_stones} 灵石 · 余额 ${step.balance}`}</p>
        <div className="companion-dialog-actions">
          <button type="button" className="ui-btn ui-btn-primary" onClick={onClose}>
            完成
          </button>
        </div>
      </>
    );
  else if (step.kind === 'error')
    body = (
      <>
        <h4>❌ 克隆失败</h4>
        <p role="alert">{step.message || '克隆失败，可重新上传'}</p>
        <p className="companion-muted">重传同一文件会沿用同一次克隆，不会重复扣费；更换文件会按新的克隆请求计费</p>
        <div className="companion-dialog-actions">
          <button type="button" className="ui-btn ui-btn-ghost" onClick={onClose}>
            取消
          </button>
          {step.preview ? (
            <button type="button" className="ui-btn ui-btn-primary" onClick={pick}>
              重新上传
            </button>
          ) : null}
        </div>
      </>
    );
  else {
    const p = step.preview;
    if (p.voice_count >= p.max_voices)
      body = (
        <>
          <h4>已达到 3 个音色上限</h4>
          <p>{p.reason || '已达到 3 个音色上限，请先删除一个再克隆'}</p>
          <div className="companion-dialog-actions">
            <button type="button" className="ui-btn ui-btn-primary" onClick={onClose}>
              知道了
            </button>
          </div>
        </>
      );
    else if (p.stone_balance < p.price_stones)
      body = (
        <>
          <h4>灵石不足</h4>
          <p>{`克隆音色需要 ${p.price_stones} 灵石，当前余额 ${p.stone_balance} 灵石。`}</p>
          <div className="companion-dialog-actions">
            <button type="button" className="ui-btn ui-btn-ghost" onClick={onClose}>
              知道了
            </button>
            <button
              type="button"
              className="ui-btn ui-btn-primary"
              onClick={() => {
                emit('deposit-recharge-requested');
                onClose();
              }}
            >
              去充值
            </button>
          </div>
        </>
      );
    else
      body = (
        <>
          <ul className="companion-clone-notes">
            <li>· 上传 10~20 秒清晰音频，即可生成专属音色</li>
            <li>
              · 本次克隆将消耗 <strong>{`${p.price_stones} 灵石`}</strong>
              {`（当前余额 ${p.stone_balance}）`}
            </li>
            <li>{`· 每个账号最多保存 ${p.max_voices} 个音色（当前 ${p.voice_count}/${p.max_voices}）`}</li>
            <li>{`· 音色 ${p.validity_days} 天未使用将自动下架`}</li>
          </ul>
          <label className="companion-field">
            <span>音色名称</span>
            <input value={name} maxLength={10} onChange={(e) => setName(e.target.value.slice(0, 10))} />
          </label>
          <div className="companion-dialog-actions">
            <button type="button" className="ui-btn ui-btn-ghost" onClick={onClose}>
              再想想
            </button>
            <button
              type="button"
              className="ui-btn ui-btn-primary"
              onClick={pick}
            >{`确认克隆 · ${p.price_stones} 灵石`}</button>
          </div>
        </>
      );
  }

  return (
    <div className="ui-mask" style={{ zIndex: LAYERS.CONFIRM }} onClick={close}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label="克隆我的音色"
        className="ui-dialog companion-clone"
        data-testid="clone-dialog"
        data-step={step.kind}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="companion-dialog-head">
          <h3 className="ui-dialog-title">克隆我的音色</h3>
          {uploading ? null : (
            <button type="button" className="companion-x" aria-label="关闭" onClick={onClose}>
              ✕
            </button>
          )}
        </div>
        {body}
        <input
          ref={picker}
          type="file"
          accept="audio/*"
          hidden
          data-testid="clone-file"
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = '';
            if (file && preview) void upload(file, preview);
          }}
        />
      </div>
    </div>
  );
}
