import { defineConfig } from 'vitest/config';

// The fake API writes local times as the real server does, and the test browsers run in Asia/Shanghai
// (harness.ts): the server's zone is the pages' zone, whatever the machine's. Set before the global
// setup starts the fake API; the test workers inherit it.
process.env.TZ = 'Asia/Shanghai';

// Browser tests: the global setup starts the fake API server, builds the pages against it into
// dist-e2e/ and serves them on 127.0.0.1; each scenario drives Debian's chromium headless.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['test/e2e/**/*.e2e.ts'],
    globalSetup: ['test/e2e/globalSetup.ts'],
    fileParallelism: false,
    // Generous outer deadlines: a busy machine slows every step, and waits end on their condition.
    testTimeout: 90_000,
    hookTimeout: 120_000,
    expect: { poll: { timeout: 20_000, interval: 50 } },
  },
});
