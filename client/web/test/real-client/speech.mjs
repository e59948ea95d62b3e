// The voice packs and the AI-partner mode in the real client: "AI陪伴" shows the "语音包" tab,
// a kill clip synthesised through the fake API is saved in the clip store and listed, the CS2
// switch starts the game-state server, and a kill posted to it in a match that already holds
// deaths reaches the page as a played kill alone ("pet-game-event"), the next death as a death.
// Fails on any console error; a screenshot of each step.
import { scenario, until } from './harness.mjs';

const PACKS = '[data-page-root="companion"] [data-testid="voice-packs"]';
const DIALOG = '[role="dialog"][aria-labelledby="clip-dialog-title"]';
const present = (css) => `return !!document.querySelector(${JSON.stringify(css)});`;
const textOf = (d, css) => d.run(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? '';`);

// Every "pet-game-event" the page sends, as the shell delivers it back to this window.
const WATCH_PET = `
  window.__pet = [];
  window.__VELQ_IPC__.listen('pet-game-event', (e) => window.__pet.push(JSON.stringify(e && e.payload !== undefined ? e.payload : e)));
`;

async function gsiPost(kills, deaths) {
  const r = await fetch('http://127.0.0.1:31337/', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      provider: { steamid: '7656' },
      player: { steamid: '7656', state: { round_kills: kills }, match_stats: { kills, deaths } },
    }),
  });
  if (!r.ok) throw new Error(`game-state post: ${r.status}`);
}

await scenario('speech', async (t) => {
  const d = await t.launch();
  await t.signIn(d);

  await d.clickText('nav[aria-label="主导航"] button', 'AI陪伴');
  await d.click('[data-page-root="companion"] [data-testid="voice-tab"]');
  await d.find(`${PACKS} [data-testid="pack-card-csgo"]`);
  await until('the clip list', async () =>
    (await textOf(d, `${PACKS} [data-testid="pack-card-lol"]`)).includes('0 个语音'),
  );
  await t.shot(d, '1-voice-packs.png');

  // A kill clip synthesised from text and saved in the clip store.
  await d.clickText(`${PACKS} [data-testid="pack-section-kill"] button`, '添加本地语音');
  await d.find(DIALOG);
  await d.type(`${DIALOG} textarea[aria-label="文本内容"]`, '拿下一血');
  await t.shot(d, '2-clip-dialog.png');
  await d.clickText(`${DIALOG} button`, '添加到本地');
  await until('the dialog to close', async () => !(await d.run(present(DIALOG))));
  await until('the new clip', async () =>
    /tts_拿下一血_\d+\.mp3/.test(await textOf(d, `${PACKS} [data-testid="pack-section-kill"]`)),
  );
  await until('the card count', async () =>
    (await textOf(d, `${PACKS} [data-testid="pack-card-lol"]`)).includes('1 个语音'),
  );
  const synth = await t.requests('/api/v1/tts/synthesize');
  if (synth.length !== 1 || synth[0].body?.text !== '拿下一血')
    throw new Error(`synthesis requests: ${JSON.stringify(synth)}`);

  // The CS2 switch: the game-state server answers; a kill after the baseline is played.
  await d.run(WATCH_PET);
  await d.click(`${PACKS} input[aria-label="监控CS2"]`);
  await until('monitoring CS2', async () =>
    (await textOf(d, `${PACKS} [data-testid="pack-card-csgo"]`)).includes('监控中'),
  );
  // A match that already holds deaths: the server's baseline is 3/2; a kill is played as a kill
  // alone, and the next death as a death.
  await until('the game-state server', () =>
    gsiPost(3, 2).then(
      () => true,
      () => false,
    ),
  );
  await gsiPost(4, 2);
  const first = await until('the played kill', () =>
    d.run('return window.__pet.length ? window.__pet.slice() : null;'),
  );
  await gsiPost(4, 3);
  const pet = await until('the played death', () =>
    d.run('return window.__pet.some((p) => p.includes(\'"event":"death"\')) ? window.__pet.slice() : null;'),
  );
  const events = pet.map((p) => JSON.parse(p)).map((p) => `${p.event}/${p.emotionId}`);
  if (first.length !== 1 || !first[0].includes('"event":"kill"') || events.join(',') !== 'kill/10,death/12')
    throw new Error(`pet events: ${pet.join(', ')}`);
  await t.shot(d, '3-companion-on.png');

  await d.click(`${PACKS} input[aria-label="监控CS2"]`);
  await until(
    'monitoring off',
    async () => !(await textOf(d, `${PACKS} [data-testid="pack-card-csgo"]`)).includes('监控中'),
  );
  await until('the server to stop', () =>
    gsiPost(5, 1).then(
      () => false,
      () => true,
    ),
  );

  const errors = t.consoleErrors();
  if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
});
