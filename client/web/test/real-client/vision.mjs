// Vision and in-game commentary in the real client: a persona created through the real store
// becomes the active one; the metered vision session starts from its chat stage and the panel
// counts the time; "看一眼" sends a real screen capture and shows its thumbnail; the call overlay
// opens and hangs up on Escape; CS2 picked through the voice-pack switch (which leaves "llm_text")
// and the AI-partner mode on, a kill posted to the real game-state server is commented, stored
// and shown in the stage. A screenshot of each step.
import { scenario, until } from './harness.mjs';
import { KEY } from './webdriver.mjs';

const PAGE = '[data-page-root="companion"] [data-testid="companion-page"]';
const EDITOR = '[data-testid="persona-editor"]';
const present = (css) => `return !!document.querySelector(${JSON.stringify(css)});`;
const textOf = (d, css) => d.run(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? '';`);
const bubbles = (d) =>
  d.run(
    `return [...document.querySelectorAll('[data-testid="messages"] .companion-bubble')].map((b) => b.textContent);`,
  );
const GSI = 'http://127.0.0.1:31337/';
const postGsi = (kills, deaths) =>
  fetch(GSI, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ player: { match_stats: { kills, deaths }, state: { round_kills: kills } } }),
  });

await scenario('vision', async (t) => {
  const d = await t.launch();
  await t.signIn(d);

  // A persona of the user's own: creating it makes it the active persona.
  await d.clickText('nav[aria-label="主导航"] button', 'AI陪伴');
  await d.find(`${PAGE} [data-testid="builtin-card"]`);
  await d.clickText(`${PAGE} .companion-top button`, '创建角色卡');
  await d.type(`${EDITOR} input[placeholder="例如：梁承聿"]`, '小视');
  await d.clickText(`${EDITOR} button`, '创建角色');
  await until('the editor to close', async () => !(await d.run(present(EDITOR))));
  await d.clickText('[data-testid="own-card"] button', '开始对话');
  await d.find('[data-testid="chat-stage"]');

  // The metered session: the panel counts from zero.
  await d.clickText('[data-testid="vision-button"]', '视界 · 20 灵石/小时');
  await until('the vision panel', async () =>
    /^已用 00:00:0\d · 已消耗 [\d.]+ 灵石 · 余额 \d+$/.test(await textOf(d, '[data-testid="vision-usage"]')),
  );
  await t.shot(d, '1-vision-panel.png');

  // One look with a real screen capture.
  await d.clickText('[data-testid="vision-panel"] button', '看一眼');
  await until(
    'the look without its emotion tag',
    async () =>
      (await textOf(d, '[data-testid="vision-look-text"]')) === '收到：看一眼我的屏幕，用一句话说说你看到了什么。',
    20000,
  );
  await d.find('[data-testid="vision-panel"] img[alt="本次发给视界的缩图"]');
  const looks = await t.requests('/api/v1/llm/chat');
  if (!looks.length || !JSON.stringify(looks[0].body.messages).includes('image_url'))
    throw new Error('the look sent no image');
  await t.shot(d, '2-vision-look.png');
  await d.clickText('[data-testid="vision-button"]', '视界 · 20 灵石/小时');
  await until('the panel to close', async () => !(await d.run(present('[data-testid="vision-panel"]'))));
  if ((await t.requests('/api/v1/vision/session/stop')).length !== 1) throw new Error('expected one stop');

  // The call overlay: waiting for the answer, Escape hangs up.
  await d.click('[data-testid="call-button"]');
  await until(
    'the call overlay',
    async () => (await textOf(d, '[role="dialog"][aria-label="与 小视 通话"] [data-testid="call-status"]')).length > 0,
  );
  await t.shot(d, '3-call.png');
  await d.key(KEY.escape);
  await until('the call to end', async () => !(await d.run(present('[role="dialog"][aria-label="与 小视 通话"]'))));

  // CS2 picked by the voice-pack switch; switching it off leaves the response mode "llm_text".
  await d.click('[data-testid="voice-tab"]');
  await d.click('input[role="switch"][aria-label="监控CS2"]');
  await until(
    'the voice-pack mode',
    async () => await d.run('return document.querySelector(\'input[aria-label="监控CS2"]\').checked;'),
  );
  await d.click('input[role="switch"][aria-label="监控CS2"]');
  await until(
    'the switch off',
    async () => !(await d.run('return document.querySelector(\'input[aria-label="监控CS2"]\').checked;')),
  );
  await d.clickText(`${PAGE} [role="tab"]`, '角色');
  await until(
    'the stage or the cards',
    async () =>
      (await d.run(present('[data-testid="chat-stage"]'))) || (await d.run(present('[data-testid="own-card"]'))),
  );
  if (!(await d.run(present('[data-testid="chat-stage"]'))))
    await d.clickText('[data-testid="own-card"] button', '开始对话');
  await d.clickText('[data-testid="chat-stage"] button', '游戏陪伴');
  await until(
    'the mode on',
    async () =>
      await d.run(
        `return [...document.querySelectorAll('[data-testid="chat-stage"] button')].some((b) => b.textContent === '陪伴中');`,
      ),
  );

  // The game-state server takes a baseline, then a kill is published and commented.
  await until(
    'the game-state server',
    async () =>
      await postGsi(0, 0).then(
        (r) => r.ok,
        () => false,
      ),
  );
  await postGsi(1, 0);
  await until('the game-event request', async () => (await t.requests('/api/v1/llm/game-event')).length === 1);
  const [event] = await t.requests('/api/v1/llm/game-event');
  const scene = JSON.stringify(event.body.scene);
  if (scene !== JSON.stringify({ gameKey: 'csgo', game: 'CS2', event: '击杀', killCount: 1 }))
    throw new Error(`scene ${scene}`);
  await until('the comment in the stage', async () =>
    (await bubbles(d)).some((b) => b.startsWith('收到：游戏中发生了事件：KDA 更新: 1/0。作为小视')),
  );
  await t.shot(d, '4-commentary.png');
  await d.clickText('[data-testid="chat-stage"] button', '陪伴中');

  const errors = t.consoleErrors();
  if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
});
