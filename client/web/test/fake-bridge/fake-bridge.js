// Fake command bridge for browser tests and `npm run dev`: defines the same frozen
// `window.__VELQ_IPC__` the shell injects, answers commands from per-test settings, records every
// call, and refuses shell facilities the calling window is not granted, reading the permission set
// from context/capabilities.json (passed in as config.capabilities).
//
// Config (set before this script runs): window.__VELQ_FAKE_CONFIG__ = {
//   label: 'main' | 'login' | 'voice' | 'debug', capabilities, app: { version },
//   commands: { name: value | { reject: text } } }
// Test hooks: window.__velqFake = { calls, set(cmd, value | {reject} | fn), emit(event, payload),
//   press(channelId, msg), granted(cmd) }
(() => {
  if (window.__VELQ_IPC__) return;
  const config = window.__VELQ_FAKE_CONFIG__ || {};
  const label = config.label || 'main';
  const caps = config.capabilities || { permissions: [] };
  const version = (config.app && config.app.version) || 'dev';
  const calls = [];
  const listeners = new Map();
  const channels = new Map();
  const logs = [];
  let seq = 0;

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

  function dispatch(event, payload) {
    for (const h of [...(listeners.get(event) || new Map()).values()]) {
      try {
        h({ event, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  const defaults = {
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
    upload_logs: () => logs.map((l) => `[${l.level}] ${l.message}`).join('\n'),
    check_update: () => null,
  };
  // Commands that answer nothing; any other unknown name is "Command {} not found", as in the shell.
  const quiet = [
    'login_success', 'request_login', 'show_login_window', 'close_login_window', 'start_window_drag',
    'toggle_maximize', 'set_window_close_strategy', 'confirm_window_close', 'reset_close_confirm_state',
    'open_url', 'close_voice_window', 'open_voice_window',
  ];
  const answers = new Map(Object.entries(config.commands || {}));

  function bytesOf(args) {
    if (args instanceof ArrayBuffer) return new Uint8Array(args);
    if (ArrayBuffer.isView(args)) return new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    return null;
  }

  async function invoke(cmd, args) {
    const bytes = bytesOf(args);
    const recorded = bytes ? { cmd, bytes: Array.from(bytes) } : { cmd, args: args === undefined ? {} : JSON.parse(JSON.stringify(args)) };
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

  function listen(event, handler) {
    const id = ++seq;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return Promise.resolve(() => {
      const m = listeners.get(event);
      if (m) m.delete(id);
    });
  }

  function channel(fn) {
    const id = ++seq;
    channels.set(id, fn);
    return id;
  }

  function deliver(id, msg) {
    const f = channels.get(id);
    if (f) f(msg);
  }

  Object.defineProperty(window, '__VELQ_IPC__', {
    value: Object.freeze({
      invoke,
      listen,
      dispatch,
      channel,
      deliver,
      emit: (event, payload) => invoke('plugin:event|emit', { event, payload }),
      emitTo: (target, event, payload) => invoke('plugin:event|emit_to', { target, event, payload }),
    }),
  });

  Object.defineProperty(window, '__velqFake', {
    value: Object.freeze({
      label,
      calls,
      logs,
      granted,
      set: (cmd, answer) => answers.set(cmd, answer),
      emit: dispatch,
      press: deliver,
      listenerCount: (event) => (listeners.get(event) ? listeners.get(event).size : 0),
    }),
  });
})();
