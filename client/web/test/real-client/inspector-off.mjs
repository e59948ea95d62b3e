// The client started as a release build runs it (no automation) with WebKit's inspector variables
// set serves no inspector: nothing listens on either address once its window is up. The same
// binary under automation keeps the one WebDriver reaches it by, which shows the check can see a
// listener.
import { createServer, connect } from 'node:net';
import { scenario, until, x } from './harness.mjs';

const freePort = () =>
  new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

const listening = (port) =>
  new Promise((resolve) => {
    const c = connect({ host: '127.0.0.1', port });
    c.once('connect', () => (c.destroy(), resolve(true)));
    c.once('error', () => resolve(false));
  });

await scenario('inspector-off', async (t) => {
  // `expectServer`: wait (with a deadline) for the driver's inspector to listen before looking.
  const run = async (args, expectServer = false) => {
    const [server, http] = [await freePort(), await freePort()];
    let out = '';
    const p = t.spawn(process.argv[2], args, {
      env: {
        ...t.env,
        WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${server}`,
        WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${http}`,
      },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    p.stderr.on('data', (d) => (out += d));
    const ended = () => p.exitCode !== null || p.signalCode !== null;
    // The web context (and any inspector) starts before the first window.
    try {
      await until(
        'the client window',
        () => {
          if (ended()) throw new Error(`the client ended (${p.exitCode ?? p.signalCode}) before its window showed`);
          return x('xdotool', 'search', '--pid', String(p.pid)).trim() !== '';
        },
        60000,
      );
    } catch (e) {
      if (!ended()) process.kill(-p.pid, 'SIGKILL');
      throw new Error(`${e.message} (${args.join(' ') || 'no arguments'})\n[client stderr] ${out.slice(-3000)}`);
    }
    if (expectServer) await until('the inspector of automation', () => listening(server), 30000).catch(() => {});
    const seen = { server: await listening(server), http: await listening(http) };
    process.kill(-p.pid, 'SIGKILL');
    await new Promise((r) => (ended() ? r() : p.once('exit', r)));
    return { seen, out };
  };

  const release = await run([]);
  if (release.seen.server || release.seen.http)
    throw new Error(
      `an inspector listens without automation: ${JSON.stringify(release.seen)}\n${release.out.slice(-2000)}`,
    );

  const automated = await run(['--automation'], true);
  if (!automated.seen.server || automated.seen.http)
    throw new Error(`under automation expected only the driver's inspector: ${JSON.stringify(automated.seen)}`);
});
