// The voice-call window in the real client: the main window opens it for a channel, its first call
// shows the P2P notice, "仅本次中继" joins on the relay (no "p2p-hello") when the webview gives a
// microphone, and "点击开启声音" answers the webview's suspended audio where it shows; a second call
// under the relay-only setting asks nothing and sends no "p2p-hello"; without a microphone the
// page shows "无法访问麦克风" and opens no socket. Its requests carry the client version. Fails on
// any console error; a screenshot of each step.
import { MAIN as MAIN_PAGE, scenario, until } from './harness.mjs';

const textOf = (d, css) => d.run(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? '';`);
const CHANNEL = 'rc-call-1';
const VOICE = '/voice.html';

await scenario('call', async (t) => {
  const d = await t.launch();
  await t.signIn(d);

  const featuresBefore = (await t.requests('/api/v1/features')).length;
  const opened = await d.runAsync(
    `const done = arguments[arguments.length - 1];
     window.__VELQ_IPC__.invoke('open_voice_window', { channel: ${JSON.stringify(CHANNEL)}, partnerName: '小雨' })
       .then(() => done('ok'), (e) => done(String(e)));`,
  );
  if (opened !== 'ok') throw new Error(`open_voice_window: ${opened}`);
  await d.window(VOICE);
  await d.find('[data-testid="p2p-notice"]');
  await t.shot(d, '1-p2p-notice.png');
  await d.clickText('button', '仅本次中继');

  const outcome = await until('the call to join or to report the microphone', async () => {
    const status = await textOf(d, '[data-testid="call-status"]');
    if (status.includes('等待对方加入')) return 'joined';
    if ((await textOf(d, '[role="alert"]')).includes('无法访问麦克风')) return 'no microphone';
    return false;
  });
  console.log(`voice window: ${outcome}`);
  const signal = await t.requests('/ws/signal/:channel');
  if (outcome === 'joined') {
    if (signal.length !== 1) throw new Error(`signalling sockets: ${signal.length}`);
    // The playback context is made as the socket opens; the webview starts it suspended unless the
    // notice's click still counts as a gesture. A blocked start shows the sound button.
    const blocked = await until(
      'the sound button',
      async () => (await textOf(d, '.call-panel')).includes('点击开启声音'),
      3000,
    ).catch(() => false);
    await t.shot(d, '2-panel.png');
    if (blocked) {
      await d.clickText('button', '点击开启声音');
      await until('the sound button to go', async () => !(await textOf(d, '.call-panel')).includes('点击开启声音'));
    } else console.log('voice window: playback started without the sound button');
    // A few pings go by; none of them is a direct-link hello.
    await until('two pings', async () => {
      const r = await fetch(`${t.api.url}/fake-signal/log?channel=${CHANNEL}`);
      return (await r.json()).filter((e) => e.type === 'ping').length >= 2;
    });
    const log = await (await fetch(`${t.api.url}/fake-signal/log?channel=${CHANNEL}`)).json();
    if (log.some((e) => e.type === 'p2p-hello')) throw new Error('a "p2p-hello" went out under the relay');
    await t.shot(d, '3-panel-relay.png');

    // Sharing without a peer: neither the link nor relay VP8 can carry a picked window here, so the
    // back end's capture of the monitor is used, with no picker.
    const capture = await d.runAsync(
      `const done = arguments[arguments.length - 1];
       (async () => {
         const times = [];
         for (let i = 0; i < 5; i++) {
           const t0 = performance.now();
           const bytes = await window.__VELQ_IPC__.invoke('capture_screen_raw', { format: 'jpeg' });
           times.push(Math.round(performance.now() - t0) + ' ms/' + bytes.byteLength + ' B');
         }
         return times.join(', ');
       })().then(done, (e) => done('failed: ' + e));`,
    );
    console.log(`capture_screen_raw: ${capture}`);
    await d.clickText('button', '共享屏幕');
    await until(
      'the relay share',
      async () => (await textOf(d, '[data-testid="call-transport"]')) === '服务器中转 · 画面中转',
    );
    await t.shot(d, '4-share-relay.png');
    await d.clickText('button', '停止共享');
    await until('the share to stop', async () => (await textOf(d, '[data-testid="call-transport"]')) === '服务器中转');
  } else {
    if (signal.length !== 0) throw new Error('a signalling socket opened without a microphone');
    await t.shot(d, '2-no-microphone.png');
  }

  // The voice page's own requests (those after the window opened) carry the real client version.
  const features = (await t.requests('/api/v1/features')).slice(featuresBefore);
  if (features.length === 0 || !features.every((r) => r.clientVersion === '2.7.1'))
    throw new Error(
      `feature requests without the client version: ${JSON.stringify(features.map((r) => r.clientVersion))}`,
    );

  // Hang-up asks the main program to close the window, which blanks its page (the window stays for the next call).
  await d.run(`document.querySelector('.call-hang')?.click();`);
  await until('the voice window to be blanked', async () => !String(await d.url().catch(() => '')).endsWith(VOICE));

  // A second call with the relay-only setting: no notice, so no click before the audio starts
  // (WebKit lets a page that captures the microphone play, so the button may not be needed).
  if (outcome === 'joined') {
    await d.window(MAIN_PAGE);
    await d.run(`localStorage.setItem('velq_voice_relay_only', '1');`);
    const again = await d.runAsync(
      `const done = arguments[arguments.length - 1];
       window.__VELQ_IPC__.invoke('open_voice_window', { channel: 'rc-call-2', partnerName: '小雨' })
         .then(() => done('ok'), (e) => done(String(e)));`,
    );
    if (again !== 'ok') throw new Error(`open_voice_window: ${again}`);
    await d.window(VOICE);
    await until('the second call to join', async () =>
      (await textOf(d, '[data-testid="call-status"]')).includes('等待对方加入'),
    );
    if (await d.run(`return !!document.querySelector('[data-testid="p2p-notice"]');`))
      throw new Error('the notice showed under relay-only');
    const blocked = await until(
      'the sound button',
      async () => (await textOf(d, '.call-panel')).includes('点击开启声音'),
      5000,
    ).catch(() => false);
    await t.shot(d, '5-relay-only-call.png');
    if (blocked) {
      await d.clickText('button', '点击开启声音');
      await until('the sound button to go', async () => !(await textOf(d, '.call-panel')).includes('点击开启声音'));
      console.log('voice window: the sound button showed and went with the click');
    } else console.log('voice window: the second call played without the sound button');
    const log = await (await fetch(`${t.api.url}/fake-signal/log?channel=rc-call-2`)).json();
    if (log.some((e) => e.type === 'p2p-hello')) throw new Error('a "p2p-hello" went out under relay-only');
    await d.run(`document.querySelector('.call-hang')?.click();`);
    await until(
      'the voice window to be blanked again',
      async () => !String(await d.url().catch(() => '')).endsWith(VOICE),
    );
  }

  const errors = t.consoleErrors();
  if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
});
