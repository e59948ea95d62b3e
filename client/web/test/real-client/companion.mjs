// The AI partner page in the real client: the persona cards from "AI陪伴", a tsundere persona
// created through the real persona store, the clone dialog's confirmation, a chat with a built-in
// character whose two messages come back from the store on reopening, and its statistics. Fails on
// any console error; a screenshot of each step.
import { scenario, until } from './harness.mjs';
import { KEY } from './webdriver.mjs';

const PAGE = '[data-page-root="companion"] [data-testid="companion-page"]';
const EDITOR = '[data-testid="persona-editor"]';
const CLONE = '[data-testid="clone-dialog"]';
const present = (css) => `return !!document.querySelector(${JSON.stringify(css)});`;
const textOf = (d, css) => d.run(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? '';`);
const bubbles = (d) =>
  d.run(
    `return [...document.querySelectorAll('[data-testid="messages"] .companion-bubble')].map((b) => b.textContent);`,
  );

await scenario('companion', async (t) => {
  const d = await t.launch();
  await t.signIn(d);

  await d.clickText('nav[aria-label="主导航"] button', 'AI陪伴');
  await d.find(`${PAGE} [data-testid="builtin-card"][data-id="tao-tao"]`);
  const builtins = await d.run('return document.querySelectorAll(\'[data-testid="builtin-card"]\').length;');
  if (builtins !== 11) throw new Error(`${builtins} built-in cards`);
  await t.shot(d, '1-cards.png');

  // A persona with the tsundere preset, kept by the back end's persona store.
  await d.clickText(`${PAGE} .companion-top button`, '创建角色卡');
  await d.type(`${EDITOR} input[placeholder="例如：梁承聿"]`, '小傲');
  await d.clickText(`${EDITOR} .companion-chip`, '😤 傲娇');
  const editorState = () =>
    d.run(`const e = document.querySelector('${EDITOR}');
      return [...e.querySelectorAll('.companion-chip[aria-pressed="true"]')].map((c) => c.textContent).join('|') + '|' + e.querySelector('input[placeholder="例如：梁承聿"]').value;`);
  let state = '';
  await until(
    'the preset chosen and the voice lists loaded',
    async () =>
      (state = await editorState()) ===
      '😤 傲娇|zh_female_tianmeixiaoyuan_uranus_bigtts（不受支持，将用默认音色）|小傲',
  ).catch((e) => Promise.reject(new Error(`${e.message}: ${state}`)));
  await t.shot(d, '2-editor.png');
  await d.clickText(`${EDITOR} button`, '创建角色');
  await until('the editor to close', async () => !(await d.run(present(EDITOR))));
  await until('the new card', async () => (await textOf(d, '[data-testid="own-card"] h3')) === '小傲');

  // The clone dialog reads the price and the voice count from the server; Escape closes it, then the editor.
  await d.clickText('[data-testid="own-card"] button', '编辑');
  await d.clickText(`${EDITOR} button`, '克隆我的音色');
  await d.clickText(`${EDITOR} button`, '开始克隆');
  await until(
    'the clone confirmation',
    async () => (await d.run(`return document.querySelector('${CLONE}')?.dataset.step ?? '';`)) === 'confirm',
  );
  await t.shot(d, '3-clone.png');
  await d.key(KEY.escape);
  await until('the clone dialog to close', async () => !(await d.run(present(CLONE))));
  await d.key(KEY.escape);
  await until('the editor to close again', async () => !(await d.run(present(EDITOR))));

  // A chat with 桃桃: her line, a reply without its emotion tag, both messages stored.
  await d.click('[data-testid="builtin-card"][data-id="tao-tao"] .ui-btn-primary');
  await until('the welcome line', async () => (await bubbles(d)).includes('叮——你的剧情搭子已上线，今天演哪出？'));
  await d.type('input[aria-label="消息"]', '今天演侦探');
  await d.key(KEY.enter);
  await until('the reply', async () => (await bubbles(d)).some((b) => b.startsWith('收到：今天演侦探')));
  await t.shot(d, '4-chat.png');
  if ((await bubbles(d)).some((b) => b.includes('emotionId'))) throw new Error('the emotion tag shows');

  await d.clickText('.companion-panel-head button', '返回');
  await d.click('[data-testid="builtin-card"][data-id="tao-tao"] .ui-btn-primary');
  let seen = [];
  await until('the stored conversation', async () => {
    const b = (seen = await bubbles(d));
    return b.length === 2 && b[0] === '今天演侦探' && b[1].startsWith('收到：今天演侦探');
  }).catch((e) => Promise.reject(new Error(`${e.message}: ${JSON.stringify(seen)}`)));
  await d.clickText('.companion-panel-tabs button', '统计');
  await until('the statistics', async () => (await textOf(d, '[data-testid="stats"] summary')).includes('2 条消息'));
  await t.shot(d, '5-stats.png');

  const errors = t.consoleErrors();
  if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
});
