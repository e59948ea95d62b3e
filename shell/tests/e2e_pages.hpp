// Pages of the e2e test asset table: the runner page drives the invoke and event cases and
// reports everything through one "report" call.
#pragma once

namespace velq::shell::e2e {

// The cases run one after another, and attempt() turns a rejection into data, so a failed call
// does not end the run; an error outside it is reported as `crashed`. The byte patterns must match
// the native side: bytes_in sends (i * 31 + 7) & 255, so index 8 holds 255 and index 9 holds 30,
// and bytes_out expects (i * 13 + 1) & 255, so index 20 holds 5. Both frame cases take the first
// window message that arrives, so they must not overlap. The tick listener is registered before
// start_ticks, or early ticks would be lost.
inline constexpr const char* kRunnerPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>登录</title>
<style>body{font-family:sans-serif;background:#1d2333;color:#fff;margin:40px}h1{font-weight:400}</style>
</head><body><h1>示例应用 - 登录</h1><p id="status">运行中…</p>
<script>
const I = window.__VELQ_IPC__;
const sleep = ms => new Promise(r => setTimeout(r, ms));
async function until(pred, ms) { const end = Date.now() + ms; while (!pred() && Date.now() < end) await sleep(10); }
async function attempt(f) { try { return { ok: await f() }; } catch (e) { return { err: e, type: typeof e }; } }
async function main() {
  const r = {};
  r.bridge_present = !!I;
  localStorage.setItem('velq_probe', '持久');
  r.json = await attempt(() => I.invoke('echo', { text: '你好，世界 🎮', list: [1, 2.5, null] }));
  const big = new Uint8Array(300000);
  for (let i = 0; i < big.length; i++) big[i] = (i * 31 + 7) & 255;
  r.bytes_in = await attempt(() => I.invoke('bytes_in', big));
  const out = await attempt(() => I.invoke('bytes_out', { n: 1048576 }));
  if (out.ok) {
    const v = new Uint8Array(out.ok);
    let good = v.length === 1048576;
    for (let i = 0; good && i < v.length; i++) if (v[i] !== ((i * 13 + 1) & 255)) good = false;
    r.bytes_out = { is_buffer: out.ok instanceof ArrayBuffer, len: v.length, ok: good };
  } else r.bytes_out = out;
  r.fail = await attempt(() => I.invoke('fail', {}));
  r.unknown = await attempt(() => I.invoke('no_such_command', {}));
  r.case_differs = await attempt(() => I.invoke('Echo', {}));
  r.set_position = await attempt(() => I.invoke('plugin:window|set_position', {}));
  r.version = await attempt(() => I.invoke('plugin:app|version'));
  r.async = await attempt(() => I.invoke('async_echo', { v: '异步' }));
  const bad = await fetch('velq://localhost/__velq_ipc__/echo', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Velq-Body': 'memory' }, body: '{bad' });
  r.bad_json = { kind: bad.headers.get('X-Velq-Result'), text: await bad.text() };
  r.missing_page = (await fetch('/debug.html')).status;
  const paths = await I.invoke('asset_paths', {});
  r.assets = {};
  for (const [k, p] of Object.entries(paths)) {
    try {
      const res = await fetch('velq-asset://localhost/' + encodeURIComponent(p));
      r.assets[k] = res.status + ' ' + await res.text();
    } catch (e) { r.assets[k] = 'failed ' + e; }
  }
  r.frame = await new Promise(resolve => {
    window.addEventListener('message', e => resolve(e.data), { once: true });
    const src = "<script>fetch('velq://localhost/__velq_ipc__/frame_probe',{method:'POST',headers:{'Content-Type':'application/json'},body:'{}'})" +
      ".then(r=>r.text().then(t=>parent.postMessage('answered '+r.status+' '+t,'*')),e=>parent.postMessage('refused','*'));<\/script>";
    const f = document.createElement('iframe');
    f.src = 'data:text/html,' + encodeURIComponent(src);
    document.body.appendChild(f);
    setTimeout(() => resolve('timeout'), 5000);
  });
  const capture = (c) => navigator.mediaDevices.getUserMedia(c)
    .then(st => { const n = st.getTracks().length; st.getTracks().forEach(t => t.stop()); return 'granted ' + n; },
          e => 'denied ' + e.name);
  r.microphone = await capture({ audio: true });
  r.camera = await capture({ video: true });
  r.microphone_and_camera = await capture({ audio: true, video: true });
  r.frame_microphone = await new Promise(resolve => {
    window.addEventListener('message', e => resolve(e.data), { once: true });
    const src = "<script>(navigator.mediaDevices ? navigator.mediaDevices.getUserMedia({audio:true})" +
      ".then(()=>'granted',e=>'denied '+e.name) : Promise.resolve('no media devices')).then(t=>parent.postMessage(t,'*'));<\/script>";
    const f = document.createElement('iframe');
    f.src = 'data:text/html,' + encodeURIComponent(src);
    document.body.appendChild(f);
    setTimeout(() => resolve('timeout'), 5000);
  });
  const ticks = [];
  await I.listen('tick', e => ticks.push(e.payload));
  await I.invoke('start_ticks', { n: 500 });
  await until(() => ticks.length >= 500, 15000);
  r.ticks = { count: ticks.length, ordered: ticks.every((v, i) => v.i === i && v.s === "it's \\ \"q\" \u2028\u2028 <\/script>") };
  r.shortcut = await new Promise(resolve => {
    const ch = I.channel(m => resolve(m));
    I.invoke('plugin:global-shortcut|register', { shortcut: 'CommandOrControl+Alt+K', handler: ch })
      .then(() => I.invoke('fire_shortcut', {}))
      .catch(e => resolve('ERR ' + e));
    setTimeout(() => resolve('timeout'), 15000);
  });
  document.getElementById('status').textContent = '完成';
  await I.invoke('report', r);
}
main().catch(e => I && I.invoke('report', { crashed: String(e) }));
</script></body></html>)HTML";

// A page that fills its view, so its first content counts as drawn.
inline constexpr const char* kFilledPage =
    R"HTML(<!doctype html><meta charset="utf-8"><title>filled</title>
<style>html{background:#2a6b9c;color:#fff;height:100%}</style><p>filled</p>)HTML";

// Unlike kFilledPage it sets no background and no height, so it paints one short line of text and
// leaves the rest of the view at its defaults.
inline constexpr const char* kPlainPage =
    R"HTML(<!doctype html><meta charset="utf-8"><title>plain</title><p>plain</p>)HTML";

}  // namespace velq::shell::e2e
