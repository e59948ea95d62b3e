// Fake command bridge for browser tests and `npm run dev`: defines the same frozen
// `window.__VELQ_IPC__` the shell injects, answers commands from per-test settings, records every
// call, and refuses shell facilities the calling window is not granted, reading the permission set
// from context/capabilities.json (passed in as config.capabilities).
//
// Config (set before this script runs): window.__VELQ_FAKE_CONFIG__ = {
//   label: 'main' | 'login' | 'voice' | 'debug', capabilities, app: { version },
//   commands: { name: value | { reject: text } }, models: { ocr: bool, asr: bool } (present at start) }
// Test hooks: window.__velqFake = { calls, set(cmd, value | {reject} | fn), unset(cmd), emit(event, payload),
//   press(channelId, msg), granted(cmd) }
//
// Page areas add their commands in src/areas/<area>/fixtures/bridge.js, plain scripts run before
// this one (script.mjs joins them for the browser and unit tests, dev.js for `npm run dev`):
//   (globalThis.__VELQ_FAKE_AREAS__ ??= []).push({ area: 'settings', commands: (fake) => ({ upload_logs: () => '' }) });
// `fake` is { label, calls, logs, emit(event, payload) }; a command named twice is an error.
//
// The listeners, channels and emit/emitTo are the shell's own (shell/gtk/js/surface.js): this
// module imports them, and script.mjs joins the two into one script for a page.
import { defineIpc, pageSurface } from '../../../../shell/gtk/js/surface.js';

(() => {
  if (window.__VELQ_IPC__) return;
  const config = window.__VELQ_FAKE_CONFIG__ || {};
  const label = config.label || 'main';
  const caps = config.capabilities || { permissions: [] };
  const version = (config.app && config.app.version) || 'dev';
  const calls = [];
  const logs = [];

  const notAllowed = (cmd) => `${cmd} not allowed on window "${label}"`;

  function parsePlugin(cmd) {
    const m = /^plugin:([^|]+)\|(.+)$/.exec(cmd);
    return m ? { facility: m[1], command: m[2] } : null;
  }

  function granted(cmd) {
    const p = parsePlugin(cmd);
    if (!p) return true;
    return caps.permissions.some(
      (e) => e.facility === p.facility && e.commands.includes(p.command) && e.windows.includes(label),
    );
  }

  function scopeRefusal(cmd, args) {
    const p = parsePlugin(cmd);
    if (!p) return null;
    const entry = caps.permissions.find((e) => e.facility === p.facility && e.scope);
    if (!entry) return null;
    if (p.facility === 'opener' && p.command === 'open_url') {
      let scheme = '';
      try {
        scheme = new URL(String(args && args.url)).protocol.replace(/:$/, '');
      } catch {
        return `${cmd}: invalid url`;
      }
      return entry.scope.url_schemes.includes(scheme) ? null : `${cmd}: url not allowed by scope`;
    }
    if (p.facility === 'shell' && p.command === 'spawn') {
      const ok = (entry.scope.spawn || []).some((s) => s.name === (args && args.program));
      return ok ? null : `${cmd}: program not allowed by scope`;
    }
    return null;
  }

  const surface = pageSurface(invoke);
  const dispatch = surface.ipc.dispatch;

  // Local models: absent unless config.models says otherwise; a download streams progress events
  // for two files and then makes the model present.
  const models = { ocr: false, asr: false, ...(config.models || {}) };
  const MODEL_FILES = {
    ocr: ['pp-ocrv6_medium_det.onnx', 'pp-ocrv6_medium_rec.onnx', 'ppocrv6_dict.txt'],
    asr: ['model.int8.onnx', 'tokens.txt'],
  };
  const modelFiles = (kind) =>
    MODEL_FILES[kind].map((file, i) => ({
      file,
      url: `https://files.velq.invalid/${file}`,
      exists: models[kind],
      size: (i + 1) * 30000000,
    }));
  const downloads = {};
  function download(kind) {
    if (downloads[kind]) return Promise.reject(`${kind}-server 模型正在下载中，请稍后再试`);
    const progress = (p) => dispatch('velq-event', { ModelDownloadProgress: { name: kind, ...p } });
    const steps = [0, 25, 50, 75, 100];
    downloads[kind] = new Promise((resolve) => {
      let i = 0;
      const timer = setInterval(() => {
        if (i < steps.length) {
          progress({ status: 'downloading', file: MODEL_FILES[kind][0], current: 0, total: 1, percentage: steps[i] });
          i++;
          return;
        }
        clearInterval(timer);
        models[kind] = true;
        progress({ status: 'completed', message: '所有模型下载完成' });
        delete downloads[kind];
        resolve(null);
      }, 40);
    });
    return downloads[kind];
  }

  const defaults = {
    check_ocr_model: () => ({
      ready: models.ocr,
      models_ready: models.ocr,
      runtime_ready: true,
      runtime: { available: true, path: 'DirectML.dll', source: 'app', message: '' },
      models: modelFiles('ocr'),
    }),
    check_asr_model: () => ({ ready: models.asr, models: modelFiles('asr') }),
    download_ocr_model: () => download('ocr'),
    download_asr_model: () => download('asr'),
    'plugin:app|version': () => version,
    'plugin:app|name': () => 'Brelmond电竞',
    'plugin:event|emit': (a) => {
      dispatch(a.event, a.payload);
      return null;
    },
    'plugin:event|emit_to': (a) => {
      if (a.target === label) dispatch(a.event, a.payload);
      return null;
    },
    'plugin:event|listen': () => null,
    'plugin:event|unlisten': () => null,
    'plugin:window|is_maximized': () => false,
    'plugin:autostart|is_enabled': () => false,
    velq_server_url: () => null,
    get_voice_params: () => null,
    get_window_close_strategy: () => 'prompt',
    log_to_collector: (a) => {
      logs.push(a);
      return null;
    },
  };
  for (const a of globalThis.__VELQ_FAKE_AREAS__ || []) {
    const commands = a.commands({ label, calls, logs, emit: dispatch });
    for (const [name, fn] of Object.entries(commands)) {
      if (name in defaults) throw new Error(`fake bridge: ${name} of area "${a.area}" is already defined`);
      defaults[name] = fn;
    }
  }
  // Commands that answer nothing; any other unknown name is "Command {} not found", as in the shell.
  const quiet = [
    'login_success',
    'request_login',
    'show_login_window',
    'close_login_window',
    'start_window_drag',
    'toggle_maximize',
    'set_window_close_strategy',
    'confirm_window_close',
    'reset_close_confirm_state',
    'open_url',
    'close_voice_window',
    'open_voice_window',
  ];
  const answers = new Map(Object.entries(config.commands || {}));

  function bytesOf(args) {
    if (args instanceof ArrayBuffer) return new Uint8Array(args);
    if (ArrayBuffer.isView(args)) return new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    return null;
  }

  async function invoke(cmd, args) {
    const bytes = bytesOf(args);
    const recorded = bytes
      ? { cmd, bytes: Array.from(bytes) }
      : { cmd, args: args === undefined ? {} : JSON.parse(JSON.stringify(args)) };
    calls.push(recorded);
    if (!granted(cmd)) throw notAllowed(cmd);
    const refusal = scopeRefusal(cmd, args);
    if (refusal) throw refusal;
    await Promise.resolve();
    if (answers.has(cmd)) {
      const a = answers.get(cmd);
      if (typeof a === 'function') return a(bytes ? bytes.slice().buffer : args, { label });
      if (a && typeof a === 'object' && 'reject' in a) throw String(a.reject);
      if (a && typeof a === 'object' && 'hang' in a) return new Promise(() => {});
      return a === undefined ? null : JSON.parse(JSON.stringify(a));
    }
    if (defaults[cmd]) return defaults[cmd](args || {});
    if (quiet.includes(cmd) || parsePlugin(cmd)) return null;
    throw `Command ${cmd} not found`;
  }

  defineIpc(window, surface.ipc);

  Object.defineProperty(window, '__velqFake', {
    value: Object.freeze({
      label,
      calls,
      logs,
      granted,
      set: (cmd, answer) => answers.set(cmd, answer),
      unset: (cmd) => answers.delete(cmd),
      emit: dispatch,
      press: surface.ipc.deliver,
      listenerCount: surface.listenerCount,
    }),
  });
})();
