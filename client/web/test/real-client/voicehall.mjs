// Voice halls in the real client: the sidebar's "语音厅" shows the section with my halls and the
// public ones, the editor opens and refuses a host without name, entering 深夜电台 shows the room
// with its hosts and seats once its socket is open, a typed message is posted and listed, and
// "返回" leaves the hall and shows the list again.
// Fails on any console error; a screenshot of each page.
import { scenario, until } from './harness.mjs';
import { KEY } from './webdriver.mjs';

const LIST = '[data-page-root="voiceHall"] [data-testid="voicehall-list"]';
const ROOM = '[data-page-root="voiceHall"] [data-testid="voicehall-room"]';
const EDITOR = '[data-testid="voicehall-editor"]';
const present = (css) => `return !!document.querySelector(${JSON.stringify(css)});`;
const textOf = (d, css) => d.run(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? '';`);

await scenario('voicehall', async (t) => {
  const d = await t.launch();
  await t.signIn(d);

  await d.clickText('nav[aria-label="主导航"] button', '语音厅');
  await d.find(`${LIST} [data-testid="public-hall"]`);
  await until('my halls', async () => (await textOf(d, LIST)).includes('已解散'));
  await t.shot(d, '1-list.png');

  // The editor: a blank host name is the first failed check after the hall name.
  await d.clickText(`${LIST} button`, '创建');
  await d.type(`${EDITOR} input[placeholder="例如：深夜电台"]`, '新厅');
  await d.clickText(`${EDITOR} button`, '保存');
  await until(
    'the host name check',
    async () => (await textOf(d, `${EDITOR} [role="alert"]`)) === '第 1 位主播名称不能为空',
  );
  await t.shot(d, '2-editor.png');
  await d.key(KEY.escape);
  await until('the editor to close', async () => !(await d.run(present(EDITOR))));

  // The room of 深夜电台 once its socket is open.
  await d.clickText(`${LIST} [data-testid="public-hall"] button`, '进入厅');
  await d.find(`${ROOM} [data-testid="stage-host"]`);
  await until('the hall socket to open', async () => {
    const line = await textOf(d, `${ROOM} [data-testid="room-line"]`);
    return line.startsWith('ID:1') && !line.includes('连接中');
  });
  await d.type(`${ROOM} input[placeholder="和主播说点什么..."]`, '主播晚上好');
  await d.key(KEY.enter);
  await until('the posted message', async () =>
    (await textOf(d, `${ROOM} [data-testid="hall-messages"]`)).includes('主播晚上好'),
  );
  const posted = await t.requests('/api/v1/voice-hall/:id/messages');
  if (!posted.some((r) => r.method === 'POST')) throw new Error('no message was posted');
  await t.shot(d, '3-room.png');

  await d.clickText(`${ROOM} button`, '返回');
  await d.find(`${LIST} [data-testid="public-hall"]`);
  const left = await t.requests('/api/v1/voice-hall/:id/leave');
  if (left.length !== 1) throw new Error(`leave requests: ${left.length}`);

  const errors = t.consoleErrors();
  if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
});
