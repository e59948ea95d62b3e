// The home and messages areas in the real client: the overview's cards, the newcomer offers from the
// title bar, a pushed chat message raising the "消息" badge with its sound, a reply sent from the
// messages overlay, and the notification panel from the account menu. Fails on any console error;
// a screenshot of each step.
import { scenario, until } from './harness.mjs';
import { KEY } from './webdriver.mjs';

const ME = 1001;
const OVERLAY = '[data-testid="messages-overlay"]';
const present = (css) => `return !!document.querySelector(${JSON.stringify(css)});`;
// The title bar's "消息" button (its text is followed by the unread badge).
const MESSAGES_BUTTON = `[...document.querySelectorAll('.shell-icon-btn')].find((b) => b.textContent.startsWith('消息'))`;
const badge = (d) => d.run(`return ${MESSAGES_BUTTON}?.querySelector('.shell-badge')?.textContent ?? '';`);

// Records the source of every started sound and plays it as before.
const RECORD_PLAYS = `
  window.__plays = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () { window.__plays.push(this.src); return play.call(this); };
`;
const plays = (d) => d.run('return window.__plays.map((s) => new URL(s).pathname);');

await scenario('home', async (t) => {
  const d = await t.launch();
  await t.signIn(d);

  const cards = await until('the home cards', async () => {
    const n = await d.run(
      'return document.querySelectorAll(\'[data-page-root="overview"] [data-testid="home-card"]\').length;',
    );
    return n === 12 && n;
  });
  if (cards !== 12) throw new Error(`${cards} home cards`);
  await t.shot(d, '1-home.png');

  await d.click('button.shell-pill-hot');
  await d.find('[data-testid="newcomer-card"]');
  await t.shot(d, '2-newcomer.png');

  // A pushed message from another peer: the badge goes up by one and the message sound starts.
  // A click first, so the page may start sounds.
  await d.clickText('nav[aria-label="主导航"] button', '首页');
  await d.click('.hm-section-head h2');
  await d.find('[data-service-ready="unreadCounter"]');
  // 2 unread in one session, 2 unread notifications and 3 unread announcements in the seed.
  await until('the seeded unread count', async () => (await badge(d)) === '7');
  await d.run(RECORD_PLAYS);
  const r = await fetch(`${t.api.url}/__fixture/ws/send`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      path: '/ws/chat',
      userId: ME,
      message: {
        type: 'message',
        session_id: 302,
        message: { id: 900, session_id: 302, sender_id: 2002, content: '在吗', created_at: '2024-10-02 10:00:00' },
      },
    }),
  });
  const { sent } = await r.json();
  if (!sent) throw new Error('no chat socket of the signed-in user');
  await until('the badge to go up', async () => (await badge(d)) === '8');
  await until('the message sound', async () => (await plays(d)).includes('/sounds/message.mp3'));
  const started = await plays(d);
  if (started.length !== 1) throw new Error(`sounds started: ${started.join(', ')}`);

  // A reply in 阿北's session from the messages overlay.
  const button = await d.run(`return ${MESSAGES_BUTTON} ?? null;`);
  if (!button) throw new Error('no "消息" button');
  await d.cmd('POST', `/element/${Object.values(button)[0]}/click`, {});
  await d.click(`${OVERLAY} .msg-row[data-session="301"]`);
  await d.find(`${OVERLAY} [data-testid="chat-messages"]`);
  await d.type(`${OVERLAY} textarea[aria-label="消息内容"]`, '今晚九点见');
  await d.key(KEY.enter);
  await until(
    'the sent message',
    async () => (await d.text(`${OVERLAY} .msg-mine .msg-status`).catch(() => '')) === '已送达',
  );
  const mine = await d.text(`${OVERLAY} .msg-mine`);
  if (!mine.includes('今晚九点见')) throw new Error(`own message reads "${mine}"`);
  const posts = (await t.requests('/api/v1/chat/sessions/301/messages')).filter((q) => q.method === 'POST');
  if (posts.length !== 1 || posts[0].body?.content !== '今晚九点见')
    throw new Error(`message posts: ${JSON.stringify(posts)}`);
  await t.shot(d, '3-messages-chat.png');
  await d.click(`button[aria-label="关闭消息中心"]`);
  await until('the overlay to close', async () => !(await d.run(present(OVERLAY))));

  // The notification panel from the account menu.
  await d.click('.shell-account-btn');
  await d.clickText('[role="menuitem"]', '通知中心');
  await d.find('[data-testid="notification-panel"] .msg-panel-item');
  await until('the seeded notification', async () =>
    d.run(
      `return [...document.querySelectorAll('[data-testid="notification-panel"] .msg-panel-item')].some((e) => e.textContent.includes('订单已完成'));`,
    ),
  );
  await t.shot(d, '4-notification-panel.png');

  const errors = t.consoleErrors();
  if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
});
