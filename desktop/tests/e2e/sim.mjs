// The real halvo-sim for the shell's end-to-end tests, and a TLS relay in front
// of it for tests that need an https origin.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { freePort, shellBinary, waitFor } from './harness.mjs';

export const simBinary = process.env.HALVO_SIM ?? path.join(path.dirname(shellBinary), 'halvo-sim');

// halvo-sim with its control interface at `port`; `args` adds flags (['--pace', '0']). It can be
// stopped and started again at the same address, as a server that goes away and comes back.
export function simAt(port, token = 'e2e-token', args = []) {
  const url = `http://127.0.0.1:${port}`;
  let proc = null;
  const control = async (name, body = {}) => {
    const r = await fetch(`${url}/__control/${name}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    return r.json();
  };
  return {
    url,
    token,
    control,
    async start() {
      if (!existsSync(simBinary)) throw new Error(`${simBinary} is missing: build halvo-sim first`);
      proc = spawn(simBinary, ['--listen', `127.0.0.1:${port}`, '--token', token, '--control', ...args], {
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      let output = '';
      proc.stdout.on('data', (d) => (output += d));
      proc.stderr.on('data', (d) => (output += d));
      await waitFor(
        () =>
          fetch(`${url}/api/v1/dashboard/summary`, { headers: { Authorization: `Bearer ${token}` } }).then(
            (r) => r.ok,
            () => false,
          ),
        { what: `halvo-sim (${output})` },
      );
    },
    // Resolves once the process has gone.
    async stop() {
      if (!proc || proc.exitCode !== null || proc.signalCode !== null) return;
      const gone = new Promise((resolve) => proc.once('exit', resolve));
      proc.kill('SIGTERM');
      await gone;
    },
  };
}

// Starts halvo-sim on a free port.
export async function startSim(token = 'e2e-token', args = []) {
  const sim = simAt(await freePort(), token, args);
  await sim.start();
  return sim;
}

function selfSignedCertificate() {
  const folder = mkdtempSync(path.join(tmpdir(), 'halvo-cert-'));
  try {
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
      '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', `${folder}/key.pem`, '-out', `${folder}/cert.pem`],
      { stdio: 'ignore' });
    return { key: readFileSync(`${folder}/key.pem`), cert: readFileSync(`${folder}/cert.pem`) };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// An https origin (throw-away self-signed certificate) that passes every request
// on to `target` unchanged, so halvo-sim answers it.
export async function startTlsRelay(target) {
  const { hostname, port } = new URL(target);
  const server = https.createServer(selfSignedCertificate(), (req, res) => {
    const upstream = http.request({ hostname, port, method: req.method, path: req.url, headers: req.headers }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
    upstream.on('error', () => res.writeHead(502).end());
    req.pipe(upstream);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `https://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
