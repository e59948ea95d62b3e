// The model settings dialog and the microphone in the real client: the dialog opens from its page
// event on the module shown last, each module is screenshotted, and the main window's microphone
// request (the constraints the voice dialogue asks with) is answered: granted, or refused with the
// webview's own message when the machine has no capture device. Fails on any console error.
import { scenario, until } from './harness.mjs';
import { KEY, sleep } from './webdriver.mjs';

const DIALOG = '[data-testid="model-settings"]';
/** A screenshot once transitions ended and the webview painted the last change. */
const shot = async (t, d, file) => {
  await sleep(500);
  await t.shot(d, file);
};
const present = (css) => `return !!document.querySelector(${JSON.stringify(css)});`;

await scenario('dialogue', async (t) => {
  const d = await t.launch();
  await t.signIn(d);

  await d.run(`window.dispatchEvent(new Event('velq-open-model-settings'));`);
  await d.find(DIALOG);
  await until('the llm module', () => d.run(present('[data-testid="module-body-llm"]')));
  await shot(t, d, '1-model-llm.png');
  for (const [n, m] of [
    [2, 'vlm'],
    [3, 'tts'],
    [4, 'stt'],
    [5, 'dialog'],
  ]) {
    await d.click(`[data-testid="module-${m}"]`);
    await until(`the ${m} module`, () => d.run(present(`[data-testid="module-body-${m}"]`)));
    if (m === 'stt') await d.find('[data-testid="asr-model-box"]');
    if (m === 'tts') {
      await d.click('[data-testid="add-source"]');
      await d.find('[data-testid="form-voice"]');
    }
    await shot(t, d, `${n}-model-${m}.png`);
  }
  await d.key(KEY.escape);
  await until('the dialog to close', async () => !(await d.run(present(DIALOG))));
  await d.run(`window.dispatchEvent(new Event('velq-open-model-settings'));`);
  await until('the dialog to reopen on the module shown last', () =>
    d.run(present('[data-testid="module-body-dialog"]')),
  );
  await d.key(KEY.escape);

  // The microphone as the voice dialogue opens it; WebKit asks the shell, which answers.
  const answer = await d.runAsync(`
    const done = arguments[arguments.length - 1];
    const md = navigator.mediaDevices;
    if (!md || !md.getUserMedia) return done({ outcome: 'no mediaDevices', secure: window.isSecureContext });
    md.getUserMedia({ audio: { channelCount: 1, sampleRate: 16000, echoCancellation: true, noiseSuppression: true, autoGainControl: true } })
      .then((s) => { const n = s.getAudioTracks().length; s.getTracks().forEach((x) => x.stop()); done({ outcome: 'granted', tracks: n }); },
            (e) => done({ outcome: 'refused', name: e && e.name, message: e && e.message }));
    setTimeout(() => done({ outcome: 'unanswered' }), 20000);
  `);
  console.log(`microphone: ${JSON.stringify(answer)}`);
  if (answer.outcome === 'granted') {
    if (answer.tracks !== 1) throw new Error(`granted without an audio track: ${JSON.stringify(answer)}`);
  } else if (answer.outcome !== 'refused' || !answer.message || answer.name === 'NotAllowedError') {
    // Our page is never refused by the permission answer; without a device the webview says so.
    throw new Error(`microphone request not answered for our page: ${JSON.stringify(answer)}`);
  }

  const errors = t.consoleErrors();
  if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
});
