import { spawn, type ChildProcess } from 'node:child_process';
import { createServer } from 'node:net';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const simBinary = process.env.HALVO_SIM ?? path.join(root, 'build/bin/halvo-sim');
export const consoleDir = path.join(root, 'frontend/dist');

export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const addr = srv.address();
      const port = typeof addr === 'object' && addr ? addr.port : 0;
      srv.close(() => resolve(port));
    });
  });
}

export interface SimOptions {
  token?: string;
  console?: boolean; // serve frontend/dist at /
  extraArgs?: string[];
  port?: number;
}

// One halvo-sim process of a test's own, with the control interface on.
export class Sim {
  readonly token: string;
  port = 0;
  private proc: ChildProcess | null = null;
  private output = '';

  constructor(private readonly options: SimOptions = {}) {
    this.token = options.token ?? 'e2e-token';
  }

  get url(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  async start(): Promise<this> {
    if (!existsSync(simBinary)) throw new Error(`${simBinary} is missing: run scripts/build first`);
    if (!this.port) this.port = this.options.port ?? (await freePort());
    const args = ['--listen', `127.0.0.1:${this.port}`, '--token', this.token, '--control'];
    if (this.options.console !== false) args.push('--console', consoleDir);
    args.push(...(this.options.extraArgs ?? []));
    this.output = '';
    const proc = spawn(simBinary, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    proc.stdout?.on('data', (d) => (this.output += d));
    proc.stderr?.on('data', (d) => (this.output += d));
    this.proc = proc;
    try {
      await this.waitUntilUp();
    } catch (error) {
      // A server that never came up must not outlive the test run and keep its port.
      proc.kill('SIGKILL');
      this.proc = null;
      throw error;
    }
    return this;
  }

  private async waitUntilUp(): Promise<void> {
    const deadline = Date.now() + 10_000;
    while (Date.now() < deadline) {
      if (this.proc?.exitCode !== null) throw new Error(`halvo-sim exited: ${this.output}`);
      try {
        const res = await fetch(`${this.url}/api/v1/dashboard/summary`, {
          headers: { Authorization: `Bearer ${this.token}` },
        });
        if (res.ok) return;
      } catch {
        // not listening yet
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(`halvo-sim did not come up: ${this.output}`);
  }

  async stop(): Promise<void> {
    const proc = this.proc;
    if (!proc || proc.exitCode !== null) return;
    await new Promise<void>((resolve) => {
      proc.once('exit', () => resolve());
      proc.kill('SIGTERM');
    });
    this.proc = null;
  }

  // Stops and starts again on the same port (the seed state comes back).
  async restart(): Promise<void> {
    await this.stop();
    await this.start();
  }

  async control(pathname: string, body?: unknown): Promise<Response> {
    return fetch(`${this.url}/__control/${pathname.replace(/^\//, '')}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body ?? {}),
    });
  }
}
