// The dialog "模型设置": per AI task the platform channel or the user's own sources (add, test,
// delete, choose), the local speech-recognition model, and the call and vision settings of the
// voice dialogue. It keeps no state beyond the form being edited; the source store shows live.

import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import {
  TASKS,
  addSource,
  defaultVoice,
  dialectOf,
  getConfig,
  keyStoreNote,
  modelsOf,
  onKeyStoreMode,
  probeKeyStore,
  otherTasks,
  providerById,
  providersFor,
  removeSource,
  setActive,
  subscribe,
  taskName,
  testConnection,
  testSpeech,
  voicesOf,
  type ModelSource,
  type ModelSourceConfig,
  type TaskKey,
  type TestResult,
} from '../ai';
import { useLatest } from '../../shared/load';
import { checkAsrModel, ModelDownloadDialog } from '../../shared/models';
import { useApp } from '../../shared/store';
import type { ResponseMode } from '../../shared/store/sections/game';
import { LAYERS, isEnterSubmit, useModal } from '../../shared/ui';
import {
  MAX_EVENT_INTERVAL_MS,
  MAX_MAX_EDGE,
  MIN_IDLE_MS,
  MIN_MAX_EDGE,
  getCallSettings,
  getVisionSettings,
  updateCallSettings,
  updateVisionSettings,
  type CallSettings,
  type VisionSettings,
} from './settings';
import './dialogue.css';

export type SettingsModule = TaskKey | 'dialog';

export const MODE_BEFORE_AUTOSEE_KEY = 'velq_game_mode_before_autosee';
const RESPONSE_MODES: readonly ResponseMode[] = ['voice', 'llm_text', 'llm_vision'];

const PLATFORM: Record<TaskKey, { desc: string; tag: string }> = {
  llm: { desc: '每天赠 300 字 · 超出 10 灵石/1000 字', tag: '按字计费' },
  vlm: { desc: '按现有规则计费 · 20 灵石/小时', tag: '按小时计费' },
  tts: { desc: '免费使用 · 无需配置 · 由Brelmond电竞提供', tag: '免费' },
  stt: { desc: '本机 SenseVoice 模型 · 免费使用 · 无需配置', tag: '免费' },
};

const KEY_NOTES: Record<TaskKey, ReactNode> = {
  vlm: (
    <>
      视界的 Key <b>必须单独填</b>：对话用的模型通常没有视觉能力，拿去看图会直接报错。
    </>
  ),
  llm: (
    <>
      对话 Key 和视界 Key <b>分开配置</b>：一个 Key 可以只用于对话。
    </>
  ),
  tts: <>该模块独立配置，和对话 / 视界互不影响。</>,
  stt: <>该模块独立配置，和对话 / 视界互不影响。</>,
};

const MODULE_ICONS: Record<SettingsModule, string> = {
  llm: 'fa-comments',
  vlm: 'fa-eye',
  tts: 'fa-volume-high',
  stt: 'fa-microphone',
  dialog: 'fa-phone',
};

const DIALOG_MODULE = {
  name: '通话与视界',
  en: 'CALL & VISION',
  desc: '唤醒词 · 静置退下 · 视界自动看图与截图口径（只存本机）',
};

export const TEST_THROWN = '测试失败：无法连接服务商，请核对 Base URL 与网络。';

/** The module the dialog shows when it opens next (per page). */
let lastModule: SettingsModule = 'llm';

interface Form {
  providerId: string;
  key: string;
  voice: string;
}

const trimBase = (b: string) => b.replace(/\/+$/, '');
const lastPart = (model: string) => [...(model.split('/').pop() ?? '')].slice(0, 16).join('');

function readModeBefore(): ResponseMode | null {
  try {
    const v = window.localStorage.getItem(MODE_BEFORE_AUTOSEE_KEY);
    return RESPONSE_MODES.includes(v as ResponseMode) ? (v as ResponseMode) : null;
  } catch {
    return null;
  }
}

function writeModeBefore(mode: ResponseMode | null): void {
  try {
    if (mode === null) window.localStorage.removeItem(MODE_BEFORE_AUTOSEE_KEY);
    else window.localStorage.setItem(MODE_BEFORE_AUTOSEE_KEY, mode);
  } catch {
    // the remembered mode lasts for this dialog
  }
}

export interface ModelSettingsDialogProps {
  open: boolean;
  onClose: () => void;
}

export function ModelSettingsDialog({ open, onClose }: ModelSettingsDialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const showToast = useApp((s) => s.actions.ui.showToast);
  const toast = useCallback(
    (message: string, type: 'info' | 'error' | 'success' = 'info') => showToast({ message, type }),
    [showToast],
  );
  const [module, setModuleState] = useState<SettingsModule>(lastModule);
  const [config, setConfig] = useState<ModelSourceConfig>(getConfig);
  const [form, setForm] = useState<Form | null>(null);
  const [test, setTest] = useState<TestResult | null>(null);
  const [testing, setTesting] = useState(false);
  const [asrReady, setAsrReady] = useState(false);
  const [downloadOpen, setDownloadOpen] = useState(false);
  const [memoryNote, setMemoryNote] = useState(keyStoreNote);
  // Every test start, form change, module change and closing makes older test answers stale.
  const tests = useLatest<TestResult>();

  const discard = useCallback(() => {
    tests.cancel();
    setForm(null);
    setTest(null);
    setTesting(false);
  }, [tests]);

  useEffect(() => {
    if (!open) return;
    setModuleState(lastModule);
    setConfig(getConfig());
    setMemoryNote(keyStoreNote());
    const offConfig = subscribe((c) => setConfig(c));
    const offMode = onKeyStoreMode(() => setMemoryNote(keyStoreNote()));
    void probeKeyStore();
    return () => {
      offConfig();
      offMode();
      discard();
    };
  }, [open, discard]);

  const checkModel = useCallback(async () => {
    const m = await checkAsrModel();
    setAsrReady(!m.error && m.ready);
    return !m.error && m.ready;
  }, []);

  useEffect(() => {
    if (open && module === 'stt') void checkModel();
  }, [open, module, checkModel]);

  useModal(open, box, { onEscape: onClose, escape: !downloadOpen });
  if (!open) return null;

  const choose = (m: SettingsModule) => {
    lastModule = m;
    setModuleState(m);
    discard();
  };

  const tagOf = (task: TaskKey) => {
    const id = config.active[task];
    return id !== null && config.sources[task].some((s) => s.id === id) ? '我的' : '平台';
  };

  return (
    <div className="ui-mask" style={{ zIndex: LAYERS.DIALOG }} onClick={() => !downloadOpen && onClose()}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby="model-settings-title"
        className="ui-dialog shell-dialog dlg-dialog"
        data-testid="model-settings"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="shell-dialog-head">
          <h3 id="model-settings-title" className="ui-dialog-title">
            模型设置
          </h3>
          <button type="button" className="shell-dialog-x" aria-label="关闭" title="关闭 (ESC)" onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="dlg-body">
          <nav className="dlg-rail" aria-label="模型模块">
            <div className="dlg-rail-title">模型模块</div>
            {TASKS.map((t) => (
              <button
                key={t.key}
                type="button"
                className={`dlg-rail-item${module === t.key ? ' active' : ''}`}
                aria-current={module === t.key ? 'true' : undefined}
                data-testid={`module-${t.key}`}
                onClick={() => choose(t.key)}
              >
                <i className={`fas ${MODULE_ICONS[t.key]}`} aria-hidden="true" />
                <span className="dlg-rail-name">
                  {t.name}
                  <small>{t.en}</small>
                </span>
                <span
                  className={`dlg-tag${tagOf(t.key) === '我的' ? ' mine' : ''}`}
                  data-testid={`module-tag-${t.key}`}
                >
                  {tagOf(t.key)}
                </span>
              </button>
            ))}
            <button
              type="button"
              className={`dlg-rail-item${module === 'dialog' ? ' active' : ''}`}
              aria-current={module === 'dialog' ? 'true' : undefined}
              data-testid="module-dialog"
              onClick={() => choose('dialog')}
            >
              <i className={`fas ${MODULE_ICONS.dialog}`} aria-hidden="true" />
              <span className="dlg-rail-name">
                {DIALOG_MODULE.name}
                <small>{DIALOG_MODULE.en}</small>
              </span>
            </button>
          </nav>
          <div className="dlg-main" data-testid={`module-body-${module}`}>
            {module === 'dialog' ? (
              <CallVisionModule />
            ) : (
              <TaskModule
                task={module}
                config={config}
                form={form}
                test={test}
                testing={testing}
                asrReady={asrReady}
                toast={toast}
                onForm={(f) => {
                  tests.cancel();
                  setForm(f);
                  setTest(null);
                  setTesting(false);
                }}
                onTest={async (run) => {
                  const done = (r: TestResult) => {
                    setTesting(false);
                    setTest(r);
                  };
                  setTesting(true);
                  setTest(null);
                  await tests.run(run, done, () => done({ ok: false, message: TEST_THROWN }));
                }}
                onDownload={() => setDownloadOpen(true)}
              />
            )}
          </div>
        </div>
        <div className="dlg-foot">
          <span className="settings-muted">
            API Key 只保存在本机，不会上传服务端 · 平台通道按现有规则计费（灵石），用你自己的 Key 只消耗你自己的额度
          </span>
          {memoryNote ? (
            <span className="dlg-warn" role="note" data-testid="model-settings-memory-note">
              {memoryNote}
            </span>
          ) : null}
        </div>
      </div>
      {downloadOpen ? (
        <div onClick={(e) => e.stopPropagation()}>
          <ModelDownloadDialog
            open
            kind="asr"
            reason="本机语音识别（SenseVoice）"
            onClose={() => setDownloadOpen(false)}
            onReady={() => {
              void checkModel().then((ready) => ready && toast('本机语音识别模型已就绪', 'success'));
            }}
          />
        </div>
      ) : null}
    </div>
  );
}

interface TaskModuleProps {
  task: TaskKey;
  config: ModelSourceConfig;
  form: Form | null;
  test: TestResult | null;
  testing: boolean;
  asrReady: boolean;
  toast: (message: string, type?: 'info' | 'error' | 'success') => void;
  onForm: (f: Form | null) => void;
  onTest: (run: () => Promise<TestResult>) => Promise<void>;
  onDownload: () => void;
}

function TaskModule({
  task,
  config,
  form,
  test,
  testing,
  asrReady,
  toast,
  onForm,
  onTest,
  onDownload,
}: TaskModuleProps) {
  const info = TASKS.find((t) => t.key === task)!;
  const sources = config.sources[task];
  const active = config.active[task];
  const providers = providersFor(task);
  const freshForm = (providerId: string): Form => {
    const p = providerById(providerId);
    return { providerId, key: '', voice: task === 'tts' && p ? defaultVoice(p, task) : '' };
  };
  const provider = form ? providerById(form.providerId) : undefined;

  /** The common checks of test and save; the text of the first that fails, else null. */
  const check = (keyText: string): string | null => {
    if (!form || !provider) return '请先选服务商';
    if (!provider.noKey && !form.key.trim()) return keyText;
    if (task === 'tts' && !form.voice) return '请选择音色';
    return null;
  };

  const runTest = () => {
    const bad = check('请先填 API Key');
    if (bad || !form || !provider) return toast(bad ?? '请先选服务商', 'error');
    const base = trimBase(provider.base);
    const source: ModelSource = {
      id: 'test',
      providerId: provider.id,
      key: form.key.trim(),
      base,
      model: modelsOf(provider, task)[0] ?? '',
      name: provider.name,
      ...(task === 'tts' ? { voice: form.voice } : {}),
    };
    const dialect = dialectOf(provider, task);
    void onTest(() =>
      task === 'tts' && dialect
        ? testSpeech({ mode: 'byok', task, provider, api: dialect, source }, { voice: form.voice })
        : testConnection(source, base),
    );
  };

  const save = () => {
    const bad = check('请填 API Key');
    if (bad || !form || !provider) return toast(bad ?? '请先选服务商', 'error');
    const model = modelsOf(provider, task)[0] ?? '';
    const name = `${provider.name} · ${lastPart(model)}`;
    try {
      addSource(task, {
        id: `s${Date.now()}`,
        providerId: provider.id,
        key: form.key.trim(),
        base: provider.base,
        model,
        name,
        ...(task === 'tts' ? { voice: form.voice } : {}),
      });
    } catch {
      return toast('保存失败：来源配置不完整', 'error');
    }
    onForm(null);
    toast(`已保存并启用 · ${name}`, 'success');
  };

  const others = provider ? otherTasks(provider, task) : [];

  return (
    <>
      <div className="dlg-head">
        <h4>
          {info.name} · {info.en}
        </h4>
        <div className="settings-muted">{info.desc}</div>
      </div>
      <section className="dlg-section">
        <div className="dlg-section-title">
          使用哪个来源
          <span className="settings-muted">
            平台通道按现有规则计费（对话按字、视界按小时扣灵石）；填了自己的 Key 就只消耗你自己的额度
          </span>
        </div>
        <div role="radiogroup" aria-label="使用哪个来源" className="dlg-sources">
          <label className={`dlg-source${active === null ? ' active' : ''}`} data-testid="source-platform">
            <input
              type="radio"
              name={`source-${task}`}
              checked={active === null}
              onChange={() => {
                setActive(task, null);
                toast('已切回平台通道');
              }}
            />
            <span className="dlg-badge">平</span>
            <span className="dlg-source-text">
              <b>平台通道</b>
              <span className="settings-muted">{PLATFORM[task].desc}</span>
            </span>
            <span className="dlg-tag">{PLATFORM[task].tag}</span>
          </label>
          {sources.map((s) => (
            <label
              key={s.id}
              className={`dlg-source${active === s.id ? ' active' : ''}`}
              data-testid={`source-${s.id}`}
            >
              <input
                type="radio"
                name={`source-${task}`}
                checked={active === s.id}
                onChange={() => {
                  setActive(task, s.id);
                  toast(`已切换到「${s.name || '来源'}」`);
                }}
              />
              <span className="dlg-badge">{s.providerId.charAt(0).toUpperCase()}</span>
              <span className="dlg-source-text">
                <b>{s.name}</b>
                <span className="settings-muted">
                  {s.model} · {s.base}
                </span>
              </span>
              <span className="dlg-tag mine">我的 Key</span>
              <button
                type="button"
                className="dlg-x"
                title="删除这个来源"
                aria-label="删除这个来源"
                onClick={(e) => {
                  e.preventDefault();
                  const wasActive = config.active[task] === s.id;
                  removeSource(task, s.id);
                  toast(wasActive ? '来源已删除 · 已切回平台通道' : '来源已删除');
                }}
              >
                ✕
              </button>
            </label>
          ))}
        </div>
        {form ? (
          <div className="dlg-form" data-testid="source-form">
            <div className="dlg-form-title">
              新增来源{provider?.beginner ? <span className="dlg-tag mine">✓ 新手推荐</span> : null}
            </div>
            <label className="dlg-field">
              <span>服务商</span>
              <select
                className="ui-input"
                value={form.providerId}
                onChange={(e) => onForm({ ...freshForm(e.target.value), key: form.key })}
                data-testid="form-provider"
              >
                {providers.map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.name}
                    {p.beginner ? '（推荐）' : ''}
                  </option>
                ))}
              </select>
            </label>
            {provider?.noKey ? (
              <div className="dlg-field">
                <span>本地服务</span>
                <b>不需要 API Key</b>
              </div>
            ) : (
              <label className="dlg-field">
                <span>API Key</span>
                <input
                  className="ui-input"
                  type="password"
                  autoComplete="off"
                  spellCheck={false}
                  placeholder="sk-..."
                  value={form.key}
                  onChange={(e) => onForm({ ...form, key: e.target.value })}
                  data-testid="form-key"
                />
              </label>
            )}
            {task === 'tts' && provider ? (
              <label className="dlg-field">
                <span>
                  音色 <span className="settings-muted">（各家音色 ID 不通用）</span>
                </span>
                <select
                  className="ui-input"
                  value={form.voice}
                  onChange={(e) => onForm({ ...form, voice: e.target.value })}
                  data-testid="form-voice"
                >
                  <option value="">请选择音色</option>
                  {voicesOf(provider, task).map((v) => (
                    <option key={v.id} value={v.id}>
                      {v.name}
                    </option>
                  ))}
                </select>
              </label>
            ) : null}
            {others.length > 0 ? (
              <div className="settings-muted" data-testid="form-others">
                这个服务商还支持：{others.map(taskName).join(' / ')}（这里只配当前模块）
              </div>
            ) : null}
            {test ? (
              <div className={test.ok ? 'dlg-good' : 'dlg-bad'} role="status" data-testid="test-result">
                {test.message}
              </div>
            ) : null}
            <div className="dlg-form-btns">
              <button type="button" className="ui-btn ui-btn-ghost" onClick={() => onForm(null)}>
                取消
              </button>
              <button
                type="button"
                className="ui-btn ui-btn-ghost"
                disabled={testing}
                onClick={runTest}
                data-testid="form-test"
              >
                {testing ? '测试中…' : '测试连接'}
              </button>
              <button type="button" className="ui-btn ui-btn-primary" onClick={save} data-testid="form-save">
                保存并使用
              </button>
            </div>
          </div>
        ) : (
          <button
            type="button"
            className="ui-btn ui-btn-ghost dlg-add"
            onClick={() => onForm(freshForm(providers[0]?.id ?? ''))}
            data-testid="add-source"
          >
            新增一个来源
          </button>
        )}
        <p className="settings-muted dlg-note">{KEY_NOTES[task]} 不填就继续用平台通道，功能不会中断。</p>
      </section>
      {task === 'stt' ? (
        <section className="dlg-model" data-testid="asr-model-box">
          <div>
            <b>本机语音识别模型 · SenseVoice small</b>
            <div className="settings-muted">Brelmond电竞免费提供，下载后完全离线运行、不上传录音</div>
          </div>
          {asrReady ? (
            <button type="button" className="ui-btn ui-btn-ghost" disabled>
              已就绪
            </button>
          ) : (
            <button type="button" className="ui-btn ui-btn-primary" onClick={onDownload} data-testid="asr-download">
              下载
            </button>
          )}
        </section>
      ) : null}
    </>
  );
}

function SwitchRow({
  title,
  hint,
  on,
  onChange,
  testId,
}: {
  title: string;
  hint: string;
  on: boolean;
  onChange: (on: boolean) => void;
  testId: string;
}) {
  return (
    <div className="dlg-row">
      <div className="dlg-row-text">
        <b>{title}</b>
        <span className="settings-muted">{hint}</span>
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={on}
        aria-label={title}
        className={`settings-switch${on ? ' on' : ''}`}
        data-testid={testId}
        onClick={() => onChange(!on)}
      >
        <span className="settings-switch-knob" />
      </button>
    </div>
  );
}

/** A number field that keeps the typed text until blur or Enter, then shows the setting's value. */
function NumberRow(p: {
  title: string;
  hint: string;
  value: number;
  min: number;
  max?: number;
  step?: number;
  commit: (n: number) => number;
  testId: string;
}) {
  const [text, setText] = useState(String(p.value));
  const editing = useRef(false);
  useEffect(() => {
    if (!editing.current) setText(String(p.value));
  }, [p.value]);
  const done = () => {
    editing.current = false;
    const t = text.trim();
    const n = Number(t);
    if (t === '' || !Number.isFinite(n)) return setText(String(p.value));
    setText(String(p.commit(n)));
  };
  return (
    <label className="dlg-row">
      <span className="dlg-row-text">
        <b>{p.title}</b>
        <span className="settings-muted">{p.hint}</span>
      </span>
      <input
        className="ui-input dlg-num"
        type="number"
        min={p.min}
        max={p.max}
        step={p.step}
        value={text}
        data-testid={p.testId}
        onChange={(e) => {
          editing.current = true;
          setText(e.target.value);
        }}
        onBlur={done}
        onKeyDown={(e: KeyboardEvent<HTMLInputElement>) => {
          if (isEnterSubmit(e)) {
            e.preventDefault();
            done();
          }
        }}
      />
    </label>
  );
}

function TextRow(p: {
  title: string;
  hint: string;
  placeholder: string;
  initial: string;
  onChange: (v: string) => void;
  testId: string;
}) {
  const [text, setText] = useState(p.initial);
  return (
    <label className="dlg-row dlg-row-text-field">
      <span className="dlg-row-text">
        <b>{p.title}</b>
        <span className="settings-muted">{p.hint}</span>
      </span>
      <input
        className="ui-input"
        value={text}
        placeholder={p.placeholder}
        data-testid={p.testId}
        onChange={(e) => {
          setText(e.target.value);
          p.onChange(e.target.value);
        }}
        onKeyDown={(e) => {
          if (isEnterSubmit(e)) e.preventDefault();
        }}
      />
    </label>
  );
}

function CallVisionModule() {
  const mode = useApp((s) => s.game.responseMode);
  const setResponseMode = useApp((s) => s.actions.game.setResponseMode);
  const [vision, setVision] = useState<VisionSettings>(getVisionSettings);
  const [call, setCall] = useState<CallSettings>(getCallSettings);
  const remembered = useRef<ResponseMode | null>(null);
  const vis = (f: Partial<VisionSettings>) => {
    const v = updateVisionSettings(f);
    setVision(v);
    return v;
  };
  const cal = (f: Partial<CallSettings>) => {
    const c = updateCallSettings(f);
    setCall(c);
    return c;
  };

  const setAutoSee = (on: boolean) => {
    if (on) {
      if (mode !== 'llm_vision') {
        remembered.current = mode;
        writeModeBefore(mode);
        setResponseMode('llm_vision');
      }
    } else {
      if (mode === 'llm_vision') setResponseMode(readModeBefore() ?? remembered.current ?? 'llm_text');
      remembered.current = null;
      writeModeBefore(null);
    }
    vis({ autoSee: on });
  };

  return (
    <>
      <div className="dlg-head">
        <h4>
          {DIALOG_MODULE.name} · {DIALOG_MODULE.en}
        </h4>
        <div className="settings-muted">{DIALOG_MODULE.desc}</div>
      </div>
      <section className="dlg-section" aria-label="视界">
        <div className="dlg-section-title">
          视界<span className="settings-muted">自动带图是同一会话内的成本闸门 · 不单独计价</span>
        </div>
        <SwitchRow
          title="视界自动看图"
          hint="只在「开始通话 + 勾了游戏事件播报 + 视界运行中」才每 ≥10 秒最多带一张截图（成本闸门，不单独计费）。"
          on={vision.autoSee}
          onChange={setAutoSee}
          testId="vision-autosee"
        />
        <NumberRow
          title="截图长边"
          hint="越小 token 越少、看得越不清；640 长边约 220 图片 token。"
          value={vision.maxEdge}
          min={MIN_MAX_EDGE}
          max={MAX_MAX_EDGE}
          step={32}
          commit={(n) => vis({ maxEdge: n }).maxEdge}
          testId="vision-maxedge"
        />
        <NumberRow
          title="截图间隔（秒）"
          hint="0 = 不限（连续击杀每次带图）；默认 10 秒，最长 120 秒。"
          value={vision.eventIntervalMs / 1000}
          min={0}
          max={MAX_EVENT_INTERVAL_MS / 1000}
          commit={(n) => vis({ eventIntervalMs: Math.round(n * 1000) }).eventIntervalMs / 1000}
          testId="vision-interval"
        />
        <SwitchRow
          title="视界回复语音播报"
          hint="把视界看到的说出来；关掉就只在面板上显示文字。"
          on={vision.speak}
          onChange={(on) => vis({ speak: on })}
          testId="vision-speak"
        />
        <TextRow
          title="视界额外提示词"
          hint="留空 = 用内置提示词：看得见就说、看不清直说、绝不编。"
          placeholder="例如：先说最危险的那一处，再补一句安慰"
          initial={vision.prompt}
          onChange={(v) => vis({ prompt: v })}
          testId="vision-prompt"
        />
      </section>
      <section className="dlg-section" aria-label="通话">
        <div className="dlg-section-title">
          通话<span className="settings-muted">唤醒词与应答语只存本机</span>
        </div>
        <TextRow
          title="唤醒词"
          hint="留空 = 喊当前角色名就能唤醒。"
          placeholder="留空 = 用当前角色名"
          initial={call.wakeWord}
          onChange={(v) => cal({ wakeWord: v })}
          testId="call-wakeword"
        />
        <NumberRow
          title="静置退下（秒）"
          hint="唤醒后这么久没人说话就自动退下，下限 2 秒（默认 10 秒）。"
          value={call.idleMs / 1000}
          min={MIN_IDLE_MS / 1000}
          commit={(n) => cal({ idleMs: Math.round(n * 1000) }).idleMs / 1000}
          testId="call-idle"
        />
        <SwitchRow
          title="允许打断"
          hint="开着：你一开口就掐断播报；关掉：播报期间先听完再听你说。"
          on={call.allowBargeIn}
          onChange={(on) => cal({ allowBargeIn: on })}
          testId="call-bargein"
        />
        <TextRow
          title="唤醒应答语"
          hint="多句用 | 分开，每次随机说一句。"
          placeholder="我在|哎，我在呢|嗯？你说"
          initial={call.wakeReply}
          onChange={(v) => cal({ wakeReply: v })}
          testId="call-wakereply"
        />
        <TextRow
          title="退下应答语"
          hint="多句用 | 分开，每次随机说一句；清空回默认。"
          placeholder="好，我先退下啦"
          initial={call.sleepReply}
          onChange={(v) => cal({ sleepReply: v })}
          testId="call-sleepreply"
        />
      </section>
    </>
  );
}
