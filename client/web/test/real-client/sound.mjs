// Bundled sounds reach the sound server: a private PulseAudio with a null sink stands in for the
// desktop's, and its monitor is recorded while the pages play. Nothing is heard before a page
// plays; a sound started by script (no user gesture) in the main window and in the voice window
// reaches "playing", its time advances, and the monitor holds audio; silence again once it ended.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { scenario, until } from './harness.mjs';

const RATE = 8000; // monitor samples per second (s16le, mono)
const QUIET = 64; // peak of a silent stretch
const HEARD = 1000; // peak that counts as sound

const PLAY = `
  const done = arguments[arguments.length - 1];
  const a = new Audio(arguments[0]);
  const out = { events: [] };
  a.addEventListener('playing', () => out.events.push('playing'));
  a.addEventListener('error', () => done({ error: a.error && a.error.code, events: out.events }));
  a.addEventListener('timeupdate', () => {
    if (a.currentTime > 0.3 && out.time === undefined) { out.time = a.currentTime; window.__velqSound = a; done(out); }
  });
  a.play().then(() => { out.play = 'started'; }, (e) => done({ play: e.name, events: out.events }));
  setTimeout(() => done(out), 15000);`;

await scenario('sound', async (t) => {
  // The sound server.
  const dir = join(t.sandbox, 'pulse');
  mkdirSync(join(dir, 'run'), { recursive: true, mode: 0o700 });
  const socket = join(dir, 'native');
  const server = `unix:${socket}`;
  const penv = { ...t.env, HOME: dir, XDG_RUNTIME_DIR: join(dir, 'run') };
  t.spawn(
    'pulseaudio',
    [
      '--daemonize=no',
      '-n',
      '--exit-idle-time=-1',
      '--use-pid-file=no',
      '--load=module-null-sink sink_name=velq_sink',
      `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    ],
    { env: penv, stdio: 'ignore' },
  );
  await until(
    'the sound server',
    () => {
      try {
        execFileSync('pactl', [`--server=${server}`, 'info'], { stdio: 'ignore', env: penv });
        return true;
      } catch {
        return false;
      }
    },
    15000,
  );

  // Its monitor, as samples with the time they arrived.
  const chunks = [];
  const rec = t.spawn(
    'parec',
    [
      `--server=${server}`,
      '-d',
      'velq_sink.monitor',
      '--format=s16le',
      `--rate=${RATE}`,
      '--channels=1',
      '--raw',
      '--latency-msec=50',
    ],
    { env: penv, stdio: ['ignore', 'pipe', 'ignore'] },
  );
  rec.stdout.on('data', (b) => chunks.push({ at: Date.now(), b }));
  const since = (mark) => {
    let n = 0,
      peak = 0;
    for (const { at, b } of chunks) {
      if (at < mark) continue;
      for (let i = 0; i + 1 < b.length; i += 2) peak = Math.max(peak, Math.abs(b.readInt16LE(i)));
      n += b.length >> 1;
    }
    return { seconds: n / RATE, peak };
  };
  const quiet = async (what) => {
    const mark = Date.now();
    await until(`a second of the monitor ${what}`, () => since(mark).seconds >= 1, 10000);
    const { peak } = since(mark);
    if (peak > QUIET) throw new Error(`sound ${what}: peak ${peak}`);
  };
  const heard = async (d, url, where) => {
    const mark = Date.now();
    const got = await d.runAsync(PLAY, url);
    if (got.play !== 'started' || !(got.time > 0.3) || got.events?.[0] !== 'playing')
      throw new Error(`${url} in the ${where}: ${JSON.stringify(got)}`);
    const level = await until(
      `${url} on the monitor (${where})`,
      () => (since(mark).peak >= HEARD ? since(mark) : null),
      10000,
    );
    console.log(`[sound] ${where}: ${url} playing at ${got.time.toFixed(2)} s, monitor peak ${level.peak}`);
    await until(`${url} to end`, () => d.run('return !!window.__velqSound && window.__velqSound.ended;'), 20000);
  };

  const d = await t.launch({ PULSE_SERVER: server });
  await t.signIn(d);
  await quiet('before any page plays');

  await heard(d, '/sounds/ring.mp3', 'main window');
  await quiet('after the sound ended');
  await heard(d, '/sounds/kill.mp3', 'main window');

  const opened = await d.runAsync(
    `const done = arguments[arguments.length - 1];
     window.__VELQ_IPC__.invoke('open_voice_window', { channel: 'sound-check', partnerName: '小雨' })
       .then(() => done('ok'), (e) => done(String(e)));`,
  );
  if (opened !== 'ok') throw new Error(`open_voice_window: ${opened}`);
  await d.window('/voice.html');
  await heard(d, '/sounds/message.mp3', 'voice window');
});
