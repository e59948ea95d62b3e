// Starts the fake API server, builds the pages with their default API origin pointing at it, and
// serves the build; scenarios read both addresses with inject('apiUrl') / inject('pageUrl').
import { resolve } from 'node:path';
import { build } from 'vite';
import type { TestProject } from 'vitest/node';
import { createFakeApi } from '../fake-api/server.mjs';
import { startStaticServer } from './static-server.mjs';

declare module 'vitest' {
  export interface ProvidedContext {
    apiUrl: string;
    pageUrl: string;
  }
}

const web = resolve(__dirname, '../..');
// A shard of the suite (vitest --shard) builds into its own folder, so shards can run side by side.
const outDir = resolve(web, process.env['VELQ_E2E_OUT'] || 'dist-e2e');

export default async function setup(project: TestProject) {
  const api = await createFakeApi({ port: 0, seedName: 'test' });
  process.env['VITE_VELQ_API_ORIGIN'] = api.url;
  // The runner sets NODE_ENV=test; the pages under test must be the production build.
  const nodeEnv = process.env['NODE_ENV'];
  process.env['NODE_ENV'] = 'production';
  try {
    await build({
      root: web,
      configFile: resolve(web, 'vite.config.ts'),
      mode: 'e2e',
      logLevel: 'warn',
      build: { outDir, emptyOutDir: true },
    });
  } finally {
    process.env['NODE_ENV'] = nodeEnv;
  }
  const pages = await startStaticServer(outDir);
  project.provide('apiUrl', api.url);
  project.provide('pageUrl', pages.url);
  return async () => {
    await pages.close();
    await api.close();
  };
}
