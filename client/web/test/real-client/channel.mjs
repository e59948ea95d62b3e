// Voice channels in the real client: "sect-open-channel" shows the channel hall, a club opens its
// channel page once the channel socket is open, a typed message is posted and listed, a pushed AI
// reply with audio, with no gesture behind the page yet, plays at once (the app's windows allow
// sound without one, so no "AI 语音被拦截" prompt shows) and plays by hand with "播放", the channel menu opens at the pointer, "频道设置" opens the
// management page, and the side panel shows the demand board.
// Fails on any console error; a screenshot of each page.
import { scenario, until } from './harness.mjs';
import { KEY } from './webdriver.mjs';

const ROOT = '[data-page-root="channel"]';
const PAGE = `${ROOT} [data-testid="channel-page"]`;
const present = (css) => `return !!document.querySelector(${JSON.stringify(css)});`;
const textOf = (d, css) => d.run(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? '';`);

await scenario('channel', async (t) => {
  const d = await t.launch();
  await t.signIn(d);

  await d.find('[data-service-ready="channelInvite"]');
  await d.run(`window.dispatchEvent(new CustomEvent('sect-open-channel'));`);
  await d.find(`${ROOT} [data-testid="channel-club"]`);
  await t.shot(d, '1-hall.png');

  // Clicked by script, not by the user: the page has had no gesture yet.
  await d.run(
    `[...document.querySelectorAll('${ROOT} [data-testid="channel-club"]')].find((e) => e.querySelector('strong')?.textContent === '星河宗').click();`,
  );
  await d.find(`${PAGE} [data-testid="channel-chat"]`);
  await until('the channel socket to open', async () =>
    (await textOf(d, `${PAGE} [data-testid="channel-head"]`)).includes('已连接'),
  );
  await until('"（我）" among the members', async () =>
    (await textOf(d, `${PAGE} [data-testid="channel-members"]`)).includes('星河（我）'),
  );

  // An AI reply pushed by the server, with no gesture behind it: it plays all the same.
  const pushed = await fetch(`${t.api.url}/fake-channel/11/push`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      message: {
        type: 'message',
        message: {
          id: 500,
          kind: 'ai',
          content: '欢迎新朋友',
          sender_name: '小频',
          audio_url: '/fake-channel/audio/welcome.wav',
          created_at: new Date().toISOString(),
        },
      },
    }),
  });
  if (!pushed.ok) throw new Error(`push: HTTP ${pushed.status}`);
  await until('the AI reply', async () =>
    (await textOf(d, `${PAGE} [data-testid="channel-chat"]`)).includes('欢迎新朋友'),
  );
  const fetched = async () =>
    (await t.requests('/fake-channel/audio/:name')).some((r) => r.path.endsWith('/welcome.wav'));
  const outcome = await until('the autoplay attempt', async () => {
    if ((await textOf(d, `${PAGE} [data-testid="channel-head"]`)).includes('AI 语音被拦截，点击开启声音'))
      return 'blocked';
    return (await fetched()) && 'played';
  });
  await t.shot(d, '2-channel-ai-voice.png');
  if (outcome !== 'played') throw new Error('the webview refused the AI voice without a gesture');
  await d.type(`${PAGE} input[placeholder="请输入信息"]`, '大家好');
  await d.key(KEY.enter);
  await until('the posted message', async () =>
    (await textOf(d, `${PAGE} [data-testid="channel-chat"]`)).includes('大家好'),
  );
  await d.click(`${PAGE} button[aria-label="播放这条语音"]`);
  await until('a message playing', async () =>
    (await textOf(d, `${PAGE} [data-testid="channel-chat"]`)).includes('播放中'),
  );
  await t.shot(d, '3-channel.png');

  // The channel menu at the pointer, then the management page.
  await d.run(`const r = document.querySelector('[data-testid="channel-row-11"]');
    r.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.getBoundingClientRect().left + 20, clientY: r.getBoundingClientRect().top + 10 }));`);
  await d.find('[data-testid="channel-menu"]');
  await t.shot(d, '4-menu.png');
  await d.clickText('[data-testid="channel-menu"] button', '频道设置');
  await d.find(`${ROOT} [data-testid="channel-manage"] [data-testid="manage-info"]`);
  await t.shot(d, '5-manage.png');
  await d.clickText(`${ROOT} [data-testid="channel-manage"] button`, '返回');
  await d.find(`${PAGE} [data-testid="channel-side"]`);

  await d.clickText(`${PAGE} [data-testid="channel-side"] [role="tab"]`, '自助下单');
  await d.find(`${PAGE} [data-testid="demand-form"]`);
  await until('the games', () => d.run(present(`${PAGE} [data-testid="demand-form"] .chn-game`)));
  await t.shot(d, '6-board.png');

  const errors = t.consoleErrors();
  if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
});
