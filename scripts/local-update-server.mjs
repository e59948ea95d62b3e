#!/usr/bin/env node
// The local run's file storage for the update check: /brelmondix/latest.json over https on loopback,
// with a certificate from a certificate authority of its own (made here with openssl) that only local
// and test builds trust (VELQ_LOCAL_CA). The manifest names the running version, so the check says it
// is current. With --offer-update it names the next patch version and serves its package (a zip holding
// update.msi, made with wixl, that installs local-update.txt beside the client) until that package has
// been downloaded once; from then on the manifest names the running version again, so the restarted
// client does not hand over a second time.
//
//   node scripts/local-update-server.mjs --dir build/release/local-update --version 2.7.1 [--port 0] [--offer-update]
//
// Prints "local update server on <manifest address>", then "local update CA <file>", and "local update
// package served: <name>" once the package was sent whole (also written to <dir>/package-served).
//
//   import { startUpdateServer } from '../../scripts/local-update-server.mjs';
//   const s = await startUpdateServer({ dir, version: '2.7.1' });  // s.manifestUrl, s.caFile, s.close()

import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const MANIFEST_PATH = '/brelmondix/latest.json';
export const INSTALLED_FILE = 'local-update.txt';

const run = (cmd, args, cwd) => execFileSync(cmd, args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });

/** A fresh CA and a leaf for 127.0.0.1 and localhost in `dir` (PEM files). */
export function makePki(dir) {
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const f = (name) => join(dir, name);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  run('openssl', ['req', '-x509', ...ec, '-keyout', f('ca.key'), '-out', f('ca.pem'), '-days', '30',
    '-subj', '/CN=tessarine local update CA', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  run('openssl', ['req', ...ec, '-keyout', f('leaf.key'), '-out', f('leaf.csr'), '-subj', '/CN=localhost']);
  writeFileSync(f('leaf.ext'), 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' +
    'subjectAltName=IP:127.0.0.1,DNS:localhost\n');
  run('openssl', ['x509', '-req', '-in', f('leaf.csr'), '-CA', f('ca.pem'), '-CAkey', f('ca.key'), '-CAcreateserial',
    '-out', f('leaf.pem'), '-days', '30', '-extfile', f('leaf.ext')]);
  return { caFile: f('ca.pem'), certFile: f('leaf.pem'), keyFile: f('leaf.key') };
}

/** The next patch version: 2.7.1 -> 2.7.2. */
export function nextVersion(version) {
  const m = /^v?(\d+)\.(\d+)\.(\d+)/.exec(version);
  if (!m) throw new Error(`not a version: ${version}`);
  return `${m[1]}.${m[2]}.${Number(m[3]) + 1}`;
}

/** The package of `version` in `dir`: a zip holding update.msi, whose install folder holds local-update.txt. */
export function makePackage(dir, version) {
  const src = join(dir, 'package-src');
  rmSync(src, { recursive: true, force: true });
  mkdirSync(src, { recursive: true });
  writeFileSync(join(src, 'payload'), `installed by the local update to ${version}\n`);
  writeFileSync(join(src, 'package.wxs'), `<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="tessarine" Language="1033" Version="${version}" Manufacturer="local run" UpgradeCode="6c1b3f0e-52a4-4c1e-9d0e-3a7f2b9e4d10">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perUser"/>
    <Media Id="1" Cabinet="app.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir"><Directory Id="LocalAppDataFolder">
      <Directory Id="INSTALLDIR" Name="tessarine">
        <Component Id="c0" Guid="6c1b3f0e-52a4-4c1e-9d0e-000000000001"><File Id="f0" Name="${INSTALLED_FILE}" Source="payload"/></Component>
      </Directory>
    </Directory></Directory>
    <Feature Id="Complete" Level="1"><ComponentRef Id="c0"/></Feature>
  </Product>
</Wix>
`);
  run('wixl', ['-o', 'update.msi', 'package.wxs'], src);
  const name = `tessarine-${version}.zip`;
  rmSync(join(dir, name), { force: true });
  run('python3', ['-m', 'zipfile', '-c', join(dir, name), join(src, 'update.msi')]);
  rmSync(src, { recursive: true, force: true });
  return { name, bytes: readFileSync(join(dir, name)) };
}

/**
 * Starts the server on 127.0.0.1 (`port` 0: a free one). `version` is the running client's version.
 * Answers { manifestUrl, origin, port, caFile, requests, served (a promise of the package's delivery), close }.
 */
export async function startUpdateServer({ dir, version, port = 0, offerUpdate = false }) {
  dir = resolve(dir);
  mkdirSync(dir, { recursive: true });
  rmSync(join(dir, 'package-served'), { force: true });
  const pki = makePki(join(dir, 'pki'));
  const offered = offerUpdate ? nextVersion(version) : null;
  const pkg = offered ? makePackage(dir, offered) : null;
  let offering = !!pkg;
  let markServed;
  const served = new Promise((res) => (markServed = res));
  const requests = [];
  let origin = '';

  const server = createServer({ key: readFileSync(pki.keyFile), cert: readFileSync(pki.certFile) }, (req, res) => {
    const path = (req.url ?? '').split('?')[0];
    requests.push({ method: req.method, path });
    if (req.method === 'GET' && path === MANIFEST_PATH) {
      const manifest = offering
        ? { version: offered, notes: '本地更新测试包', platforms: { 'windows-x86_64': { url: `${origin}/brelmondix/${pkg.name}` } } }
        : { version, notes: '' };
      res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8' });
      res.end(JSON.stringify(manifest));
      return;
    }
    if (pkg && req.method === 'GET' && path === `/brelmondix/${pkg.name}`) {
      res.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': pkg.bytes.length });
      res.on('finish', () => {
        offering = false;
        writeFileSync(join(dir, 'package-served'), `${pkg.name}\n`);
        markServed(pkg.name);
      });
      res.end(pkg.bytes);
      return;
    }
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not found');
  });
  await new Promise((res, rej) => {
    server.once('error', rej);
    server.listen(port, '127.0.0.1', res);
  });
  const bound = server.address().port;
  origin = `https://127.0.0.1:${bound}`;
  return {
    manifestUrl: `${origin}${MANIFEST_PATH}`,
    origin,
    port: bound,
    caFile: pki.caFile,
    offered,
    requests,
    served,
    close: () => new Promise((res) => { server.closeAllConnections?.(); server.close(() => res()); }),
  };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const opts = { dir: '', version: '', port: 0, offerUpdate: false };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--dir') opts.dir = argv[++i] ?? '';
    else if (a === '--version') opts.version = argv[++i] ?? '';
    else if (a === '--port') opts.port = Number(argv[++i]);
    else if (a === '--offer-update') opts.offerUpdate = true;
    else {
      console.error(`local-update-server: unknown argument ${a}`);
      process.exit(2);
    }
  }
  if (!opts.dir || !opts.version || !Number.isInteger(opts.port)) {
    console.error('usage: local-update-server.mjs --dir DIR --version X.Y.Z [--port N] [--offer-update]');
    process.exit(2);
  }
  try {
    const s = await startUpdateServer(opts);
    console.log(`local update server on ${s.manifestUrl}`);
    console.log(`local update CA ${s.caFile}`);
    if (s.offered) console.log(`local update offers ${s.offered}`);
    s.served.then((name) => console.log(`local update package served: ${name}`));
    for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(sig, () => void s.close().then(() => process.exit(0)));
  } catch (e) {
    console.error(`local-update-server: ${e instanceof Error ? e.message : e}`);
    process.exit(1);
  }
}
