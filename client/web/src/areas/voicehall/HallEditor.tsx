// The create / edit dialog of a hall with its one to eight AI hosts.

import { useEffect, useRef, useState } from 'react';
import { readFileAsDataUrl } from '../../shared/list';
import { apiOrigin, getToken } from '../../shared/session';
import { useApp } from '../../shared/store';
import * as api from './api';
import { voicesByCategory } from '../speech';
import { errorText, Modal } from './Modal';
import { checkHall, IMAGE_MAX_BYTES, LIMITS, type EditorForm, type EditorHost } from './rules';
import type { ClonedVoice, Hall } from './types';

let hostSeq = 0;
const newKey = () => `hall-host-${++hostSeq}`;
const blankHost = (): EditorHost => ({
  key: newKey(),
  name: '',
  persona: '',
  personality: '',
  voice_id: '',
  avatar: '',
});

function formOf(hall: Hall | null): EditorForm {
  if (!hall) return { name: '', theme: '', visibility: 'public', code: '', hosts: [blankHost()] };
  const hosts = (hall.hosts ?? []).map((h) => ({
    key: newKey(),
    id: h.id,
    name: h.name ?? '',
    persona: h.persona ?? '',
    personality: h.personality ?? '',
    voice_id: h.voice_id ?? '',
    avatar: h.avatar_url ?? '',
  }));
  return {
    name: hall.name ?? '',
    theme: hall.theme ?? '',
    visibility: hall.visibility === 'private' ? 'private' : 'public',
    code: hall.access_code ?? '',
    hosts: hosts.length ? hosts : [blankHost()],
  };
}

const CATALOGUE = voicesByCategory();
const CATALOGUE_IDS = new Set(CATALOGUE.flatMap((g) => g.voices.map((v) => v.id)));

export function HallEditor({
  hall,
  onClose,
  onSaved,
}: {
  hall: Hall | null;
  onClose: () => void;
  onSaved: (h: Hall) => void;
}) {
  const toast = useApp((s) => s.actions.ui.showToast);
  const [f, setF] = useState<EditorForm>(() => formOf(hall));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const [publicList, setPublicList] = useState<ClonedVoice[] | null>(null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    api.publicVoices({ origin: apiOrigin(), token: getToken() }).then(
      (list) => alive.current && setPublicList(list),
      () => {},
    );
    return () => {
      alive.current = false;
    };
  }, []);

  const setHost = (i: number, patch: Partial<EditorHost>) =>
    setF((x) => ({ ...x, hosts: x.hosts.map((h, j) => (j === i ? { ...h, ...patch } : h)) }));
  const move = (i: number, d: -1 | 1) =>
    setF((x) => {
      const hosts = [...x.hosts];
      const j = i + d;
      if (j < 0 || j >= hosts.length) return x;
      [hosts[i], hosts[j]] = [hosts[j]!, hosts[i]!];
      return { ...x, hosts };
    });

  async function pick(i: number, file: File | undefined) {
    if (!file) return;
    if (file.size > IMAGE_MAX_BYTES) return setError('形象图片不能超过 10MB');
    try {
      const url = await readFileAsDataUrl(file);
      setHost(i, { avatar: url });
    } catch (e) {
      setError(errorText(e, '读取图片失败'));
    }
  }

  async function save() {
    const r = checkHall(f);
    if ('error' in r) return setError(r.error);
    setError('');
    setSaving(true);
    try {
      const saved = hall ? await api.updateHall(hall.id, r.body) : await api.createHall(r.body);
      toast({ message: hall ? '语音厅已更新' : '语音厅已创建', type: 'success' });
      onSaved(saved);
    } catch (e) {
      toast({ message: errorText(e, '保存失败'), type: 'error' });
    } finally {
      if (alive.current) setSaving(false);
    }
  }

  const publicIds = new Set((publicList ?? []).map((v) => v.voice_id));
  return (
    <Modal title={hall ? '编辑语音厅' : '创建语音厅'} onClose={onClose} testId="voicehall-editor" wide>
      <div className="vh-editor">
        <label className="ui-label">
          名称 *（1-20 字）
          <input
            className="ui-input"
            placeholder="例如：深夜电台"
            value={f.name}
            onChange={(e) => setF({ ...f, name: e.target.value })}
          />
        </label>
        <label className="ui-label">
          主题（最多 40 字）
          <input
            className="ui-input"
            placeholder="例如：情感闲聊"
            value={f.theme}
            onChange={(e) => setF({ ...f, theme: e.target.value })}
          />
        </label>
        <fieldset className="vh-fieldset">
          <legend>可见性 *</legend>
          <label>
            <input
              type="radio"
              name="vh-visibility"
              checked={f.visibility === 'public'}
              onChange={() => setF({ ...f, visibility: 'public' })}
            />{' '}
            公开
            <span className="vh-sub">任何人都能在列表里看到并进入</span>
          </label>
          <label>
            <input
              type="radio"
              name="vh-visibility"
              checked={f.visibility === 'private'}
              onChange={() => setF({ ...f, visibility: 'private' })}
            />{' '}
            私密
            <span className="vh-sub">不出现在公开列表，凭邀请码进入</span>
          </label>
        </fieldset>
        {f.visibility === 'private' && (
          <label className="ui-label">
            邀请码 *（6-8 位字母或数字）
            <input
              className="ui-input"
              maxLength={8}
              placeholder="例如：AB12CD"
              value={f.code}
              onChange={(e) => setF({ ...f, code: e.target.value.toUpperCase() })}
            />
            <span className="vh-sub">把「厅 ID + 邀请码」发给想邀请的人，他们凭此进入</span>
          </label>
        )}
        <div className="vh-section-head">
          <h4>AI 主播 *（1-8 位）</h4>
          <button
            type="button"
            className="ui-btn"
            disabled={f.hosts.length >= LIMITS.hosts}
            onClick={() => setF({ ...f, hosts: [...f.hosts, blankHost()] })}
          >
            添加主播
          </button>
        </div>
        {f.hosts.map((h, i) => {
          const known = !h.voice_id || CATALOGUE_IDS.has(h.voice_id) || publicIds.has(h.voice_id);
          return (
            <div key={h.key} className="vh-host-row" data-testid="editor-host">
              <div className="vh-section-head">
                <strong>主播 {i + 1}</strong>
                <span>
                  <button type="button" className="ui-btn ui-btn-ghost" disabled={i === 0} onClick={() => move(i, -1)}>
                    上移
                  </button>
                  <button
                    type="button"
                    className="ui-btn ui-btn-ghost"
                    disabled={i === f.hosts.length - 1}
                    onClick={() => move(i, 1)}
                  >
                    下移
                  </button>
                  <button
                    type="button"
                    className="ui-btn ui-btn-ghost"
                    disabled={f.hosts.length <= 1}
                    onClick={() => setF({ ...f, hosts: f.hosts.filter((_, j) => j !== i) })}
                  >
                    删除
                  </button>
                </span>
              </div>
              <label className="ui-label">
                名字 *（1-12 字）
                <input
                  className="ui-input"
                  placeholder="例如：小夜"
                  value={h.name}
                  onChange={(e) => setHost(i, { name: e.target.value })}
                />
              </label>
              <div className="ui-label">
                形象
                <span className="vh-avatar-pick">
                  {h.avatar && <img src={h.avatar} alt="" className="vh-avatar-preview" />}
                  <label className="ui-btn">
                    上传
                    <input type="file" accept="image/*" hidden onChange={(e) => void pick(i, e.target.files?.[0])} />
                  </label>
                  <button
                    type="button"
                    className="ui-btn ui-btn-ghost"
                    disabled={!h.avatar}
                    onClick={() => setHost(i, { avatar: '' })}
                  >
                    清除
                  </button>
                </span>
              </div>
              <label className="ui-label">
                人设（最多 500 字）
                <textarea
                  className="ui-input"
                  placeholder="例如：夜猫子电台主播，声音慵懒"
                  value={h.persona}
                  onChange={(e) => setHost(i, { persona: e.target.value })}
                />
              </label>
              <label className="ui-label">
                性格（最多 200 字）
                <textarea
                  className="ui-input"
                  placeholder="例如：温柔、爱吐槽、偶尔撒娇"
                  value={h.personality}
                  onChange={(e) => setHost(i, { personality: e.target.value })}
                />
              </label>
              <label className="ui-label">
                音色
                <select
                  className="ui-input"
                  value={h.voice_id}
                  onChange={(e) => setHost(i, { voice_id: e.target.value })}
                >
                  <option value="">默认音色（龙安欢）</option>
                  {CATALOGUE.map((g) => (
                    <optgroup key={g.category} label={g.category}>
                      {g.voices.map((v) => (
                        <option key={v.id} value={v.id}>
                          {v.name}
                        </option>
                      ))}
                    </optgroup>
                  ))}
                  {publicList && publicList.length > 0 && (
                    <optgroup label="公开音色">
                      {publicList.map((v) => (
                        <option key={`${v.id}`} value={v.voice_id}>
                          {v.name}
                        </option>
                      ))}
                    </optgroup>
                  )}
                  {!known && <option value={h.voice_id}>{`${h.voice_id}（已下架，将用默认音色）`}</option>}
                </select>
              </label>
            </div>
          );
        })}
        {error && (
          <div className="ui-dialog-error" role="alert">
            {error}
          </div>
        )}
      </div>
      <div className="ui-dialog-actions">
        <button type="button" className="ui-btn" onClick={onClose}>
          取消
        </button>
        <button
          type="button"
          className="ui-btn ui-btn-primary"
          disabled={saving || !f.name.trim()}
          onClick={() => void save()}
        >
          {saving ? '保存中...' : '保存'}
        </button>
      </div>
    </Modal>
  );
}
