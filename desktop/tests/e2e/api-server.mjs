// A tiny JSON server on another loopback origin, standing in for a Halvo server
// in shell tests: GET /api/v1/echo answers 200 with what it saw when the bearer
// token matches, 401 otherwise; it allows the shell's origin for cross-origin calls.
// GET /page is a plain page of a foreign origin.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';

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

export async function startApiServer({ token = 'e2e-token', tls = false } = {}) {
  const seen = [];
  const handler = (req, res) => {
    const origin = req.headers.origin ?? '';
    res.setHeader('Access-Control-Allow-Origin', origin || '*');
    res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type');
    res.setHeader('Vary', 'Origin');
    if (req.method === 'OPTIONS') return res.writeHead(204).end();
    seen.push({ method: req.method, url: req.url, origin, authorization: req.headers.authorization ?? '' });
    if (req.url === '/page') {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      return res.end('<!doctype html><title>elsewhere</title>');
    }
    if (req.url !== '/api/v1/echo') return res.writeHead(404).end();
    if (req.headers.authorization !== `Bearer ${token}`) return res.writeHead(401).end();
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ ok: true, origin }));
  };
  const server = tls ? https.createServer(selfSignedCertificate(), handler) : http.createServer(handler);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `${tls ? 'https' : 'http'}://127.0.0.1:${port}`,
    token,
    seen,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
