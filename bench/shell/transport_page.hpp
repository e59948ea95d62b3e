// The page every process of the transport benchmark shows. Its transport comes from the URL
// hash: ours (the shell's __VELQ_IPC__), scheme (fetch to a bare custom scheme), handler (a bare
// reply-capable message handler in the page's own world) or batched (bare evaluate_javascript
// batches); the cases and the timing code are the same for all.
#pragma once

namespace velq::bench {

// The page's script waits for load and two animation frames, then sends painted, pauses one
// second, sends pss, runs the cases and sends report. Both mode tables give undefined for a mode
// they lack, so batched skips the call cases and handler skips the byte case. onBatch takes names
// and payloads in turn and counts one tick per pair. The event case sets ticks, target and reached
// before start_events, so events that overtake its answer still count; it runs 1000 events, then
// 10000, and r.events keeps the second time.
inline constexpr const char* kTransportPage =
    R"HTML(<!doctype html><meta charset="utf-8"><title>bench</title><p>bench</p>
<script>
const mode = location.hash.slice(1) || 'ours';
const I = window.__VELQ_IPC__;
const H = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.echo;
const ctl = (cmd, args) => mode === 'ours' ? I.invoke(cmd, args) : H.postMessage(cmd + '\n' + JSON.stringify(args)).then((t) => JSON.parse(t));
const call = {
  ours: (a) => I.invoke('echo', a),
  scheme: async (a) => JSON.parse(await (await fetch('bare://localhost/echo', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(a) })).text()),
  handler: async (a) => JSON.parse(await H.postMessage('echo\n' + JSON.stringify(a))),
}[mode];
const callBytes = {
  ours: (b) => I.invoke('echo_bytes', b),
  scheme: async (b) => (await fetch('bare://localhost/echo', { method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: b })).arrayBuffer(),
}[mode];
const small = { text: 'hello 你好', n: 1, list: [1, 2, 3] };
const pct = (v, p) => { const s = [...v].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
async function timed(n, f) { const t = []; for (let i = 0; i < n; i++) { const s = performance.now(); await f(); t.push(performance.now() - s); } return t; }
let ticks = 0, target = 0, reached = null;
const tick = () => { if (++ticks === target && reached) reached(); };
window.onBatch = (items) => { for (let i = 0; i + 1 < items.length; i += 2) tick(items[i + 1]); };
// Events go first, on a fresh heap in every process (the byte cases leave garbage behind).
async function cases() {
  const r = {};
  if (mode === 'ours' || mode === 'batched') {
    if (mode === 'ours') await I.listen('tick', (e) => tick(e.payload));
    for (const n of [1000, 10000]) {
      ticks = 0; target = n;
      const all = new Promise((res) => { reached = res; });
      const s = performance.now();
      await ctl('start_events', { n });
      await all;
      r.events = performance.now() - s;
    }
  }
  if (call) {
    await timed(100, () => call(small));
    // Per-call times come from the back end (arrival to arrival of sequential calls): the
    // page's clock has a resolution of 1 ms.
    await ctl('record', { on: true });
    await timed(1000, () => call(small));
    await ctl('record', { on: false });
    await Promise.all(Array.from({ length: 200 }, () => call(small)));
    const s = performance.now();
    await Promise.all(Array.from({ length: 2000 }, () => call(small)));
    r.burst = performance.now() - s;
  }
  if (callBytes) {
    const m1 = new Uint8Array(1048576); for (let i = 0; i < m1.length; i++) m1[i] = (i * 7) & 255;
    await timed(5, () => callBytes(m1));
    r.m1_p50 = pct(await timed(30, () => callBytes(m1)), 0.5);
  }
  return r;
}
addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(async () => {
  await ctl('painted', {});
  await new Promise((res) => setTimeout(res, 1000));
  await ctl('pss', {});
  await ctl('report', await cases());
})));
</script>)HTML";

}  // namespace velq::bench
