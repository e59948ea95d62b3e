// Partner work in the real client: "陪玩中心" from the main navigation (workbench with the hero
// and duty switches) with the seeded trial call rejected, the orders tab, the recording notice once the in-progress order records on
// WebKit's mock microphone, the service timer of that order, the end of service with the upload
// of the recorded segment (its container and bytes per second are printed), and the recordings
// tab with a segment played, then "去缴纳押金" switching the open center to the deposit tab. Fails on any console error; a screenshot of each page.
import { scenario, until } from './harness.mjs';

const WB = '[data-page-root="center"] [data-testid="workbench"]';
const present = (css) => `return !!document.querySelector(${JSON.stringify(css)});`;

await scenario('work', async (t) => {
  const d = await t.launch();
  await t.signIn(d);

  await d.clickText('nav[aria-label="主导航"] button', '陪玩中心');
  await d.find(`${WB} [data-testid="partner-hero"]`);
  await d.find(`${WB} [data-testid="skill-row"]`);
  // The seeded trial call shows above the page; rejecting it clears it.
  await d.find('[data-testid="trial-request"]');
  await t.shot(d, '1-workbench-trial.png');
  await d.clickText('[data-testid="trial-request"] button', '拒绝');
  await until('the trial answer', async () =>
    (await t.requests('/api/v1/trial-session/71/respond')).some((r) => r.body?.action === 'reject'),
  );
  await t.shot(d, '1-workbench.png');

  await d.clickText(`${WB} [role="tab"]`, '我的订单');
  await d.find(`${WB} [data-testid="partner-order-row"]`);
  // What this WebKit's MediaRecorder offers (printed for the record).
  const probe = await d.run(`
    if (typeof MediaRecorder === 'undefined') return 'MediaRecorder: absent';
    const types = ['audio/webm', 'audio/webm;codecs=opus', 'audio/ogg', 'audio/ogg;codecs=opus', 'audio/mp4', 'audio/wav'];
    return 'MediaRecorder.isTypeSupported: ' + types.map((x) => x + '=' + MediaRecorder.isTypeSupported(x)).join(', ');`);
  console.log(`[work] ${probe}`);

  // The newest in-progress order records: the notice when the recorder starts, else the start failure.
  const outcome = await until('the recorder to start or fail', async () => {
    if (await d.run(present('[data-testid="recording-notice"]'))) return 'recording';
    const status = await d.run(
      `return [...document.querySelectorAll('[role="status"]')].map((e) => e.textContent).join('|');`,
    );
    return /录音启动失败，本单服务过程无法存档/.test(status) ? 'start-failed' : null;
  });
  await t.shot(d, '2-recording.png');
  if (outcome === 'recording') {
    await d.clickText('[data-testid="recording-notice"] button', '我知道了');
    await until('the notice to close', async () => !(await d.run(present('[data-testid="recording-notice"]'))));
  } else
    console.log('[work] this WebKit refused to record the mock microphone: "录音启动失败，本单服务过程无法存档" shown');

  await d.click(`${WB} [data-testid="partner-order-row"][data-order-id="502"]`);
  await d.find('[data-testid="partner-order-modal"] [data-testid="service-timer"]');
  await t.shot(d, '3-timer.png');
  const started = Date.now();
  if (outcome === 'recording') await new Promise((r) => setTimeout(r, 6000));
  await d.clickText('[data-testid="service-timer"] button', '结束服务');
  // The confirmation's button is the last "结束服务" (the panel's own lies under its mask).
  await until('the confirmation', () =>
    d.run(
      `return [...document.querySelectorAll('[role="dialog"] button')].filter((e) => e.textContent.trim() === '结束服务').length > 1;`,
    ),
  );
  await d.run(
    `[...document.querySelectorAll('[role="dialog"] button')].filter((e) => e.textContent.trim() === '结束服务').at(-1).click();`,
  );
  await until('the order to end', async () => (await t.requests('/api/v1/order/502/timer/end')).length > 0);
  if (outcome === 'recording') {
    const up = await until(
      'the segment upload',
      async () => (await t.requests('/api/v1/voice-audio/upload')).find((r) => r.method === 'POST'),
      20000,
    );
    const file = up.body?.files?.file;
    const ms = Number(up.body?.fields?.duration_ms) || Date.now() - started;
    // The name follows the container the recorder made (this WebKit records MP4 only).
    const ext = { 'audio/webm': 'webm', 'audio/ogg': 'ogg', 'audio/mp4': 'mp4' }[String(file?.type).split(';')[0]];
    if (!file || !ext || !new RegExp(`^rec-\\d+\\.${ext}$`).test(file.name) || up.body.fields.order_id !== '502')
      throw new Error(`upload: ${JSON.stringify(up.body)}`);
    const perSecond = file.size / (ms / 1000);
    console.log(
      `[work] MediaRecorder container "${file.type}" named ${file.name}: ${file.size} bytes in ${ms} ms, ${Math.round(perSecond)} B/s, about ${((perSecond * 300) / 1024 / 1024).toFixed(2)} MiB per 5-minute segment`,
    );
  }
  await d.clickText('[data-testid="partner-order-modal"] button', '关闭');

  await d.clickText(`${WB} [role="tab"]`, '录音');
  await d.find(`${WB} [data-testid="recording-card"]`);
  await d.click('[data-testid="recording-card"][data-order-id="504"] button[aria-label="播放录音 VQ504"]');
  await until(
    'the first segment to be fetched',
    async () => (await t.requests('/api/v1/voice-audios/segments/9001/file')).length > 0,
  );
  await t.shot(d, '4-recordings.png');

  // A call refused for want of a deposit while the center is open on another tab: "去缴纳押金"
  // switches the open page to the deposit tab.
  await d.run(`window.dispatchEvent(new CustomEvent('deposit-required', { detail: {} }));`);
  await until('the deposit prompt', () =>
    d.run(
      `return [...document.querySelectorAll('[role="dialog"] button')].some((b) => b.textContent.trim() === '去缴纳押金');`,
    ),
  );
  await d.clickText('[role="dialog"] button', '去缴纳押金');
  await until('the deposit tab', async () =>
    (
      await d.run(`return document.querySelector('${WB} [role="tab"][aria-selected="true"]')?.textContent ?? '';`)
    ).includes('押金管理'),
  );
  await t.shot(d, '5-deposit-tab.png');

  const errors = t.consoleErrors();
  if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
});
