import { vi } from 'vitest';
import type { ChatMessage, ChatSession } from '../../src/data/records';

// The edge of the chat store's unit tests: `fetch` answered in the page, with chat replies the
// test writes chunk by chunk.

export interface ChatReply {
  body: { message: string; session_id?: string };
  // Writes raw text to the reply body.
  write(text: string): void;
  // Writes one `data:` line per event.
  events(...events: unknown[]): void;
  end(): void;
  // The connection breaks in the middle of the body.
  cut(): void;
  aborted: boolean;
}

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const json = (value: unknown, status = 200) =>
  new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });

export class FakeServer {
  sessions: ChatSession[] = [];
  // Stored messages by session; a number answers with that status, an Error fails the request.
  stored = new Map<string, ChatMessage[] | number | Error>();
  deleteStatus = 204;
  // The next chat posts answered with this status (and reason), or failed without a reply.
  chatRefusals: Array<{ status: number; error?: string } | Error> = [];
  // Other GET paths answered with these bodies (the task panel's plan and questions, say).
  routes = new Map<string, unknown>();
  readonly replies: ChatReply[] = [];
  readonly requests: string[] = [];
  // A session read that the test answers itself.
  private held = new Map<string, Deferred<Response>>();

  install(): this {
    vi.stubGlobal(
      'fetch',
      vi.fn((url: string, init: RequestInit = {}) => this.handle(url, init)),
    );
    return this;
  }

  hold(sessionId: string): (messages: ChatMessage[]) => void {
    const pending = deferred<Response>();
    this.held.set(sessionId, pending);
    return (messages) => pending.resolve(json({ messages }));
  }

  reads(sessionId: string): number {
    return this.requests.filter((r) => r === `GET /agent/sessions/${sessionId}`).length;
  }

  private async handle(url: string, init: RequestInit): Promise<Response> {
    const method = init.method ?? 'GET';
    const path = new URL(url, 'http://console.test').pathname;
    this.requests.push(`${method} ${path}`);
    if (method === 'POST' && path === '/agent/chat') return this.chat(init);
    if (method === 'GET' && path === '/agent/sessions') return json({ sessions: this.sessions });
    if (method === 'GET' && this.routes.has(path)) return json(this.routes.get(path));
    if (method === 'GET' && /^\/agent\/sessions\/[^/]+\/(plan|questions)$/.test(path)) return json({});
    const id = decodeURIComponent(path.replace('/agent/sessions/', ''));
    if (method === 'DELETE') return new Response(null, { status: this.deleteStatus });
    const held = this.held.get(id);
    if (held) {
      this.held.delete(id);
      return held.promise;
    }
    const stored = this.stored.get(id) ?? [];
    if (stored instanceof Error) throw stored;
    if (typeof stored === 'number') return json({ error: 'no' }, stored);
    return json({ messages: stored });
  }

  private chat(init: RequestInit): Promise<Response> {
    const refusal = this.chatRefusals.shift();
    if (refusal instanceof Error) return Promise.reject(refusal);
    if (refusal) return Promise.resolve(json(refusal.error ? { error: refusal.error } : {}, refusal.status));
    const encoder = new TextEncoder();
    let controller!: ReadableStreamDefaultController<Uint8Array>;
    const stream = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
    const reply: ChatReply = {
      body: JSON.parse(String(init.body)),
      aborted: false,
      write: (text) => controller.enqueue(encoder.encode(text)),
      events: (...events) => {
        for (const event of events) reply.write(`data: ${JSON.stringify(event)}\n\n`);
      },
      end: () => controller.close(),
      cut: () => controller.error(new TypeError('network error')),
    };
    this.replies.push(reply);
    const opened = deferred<Response>();
    init.signal?.addEventListener('abort', () => {
      reply.aborted = true;
      const abort = new DOMException('The operation was aborted.', 'AbortError');
      opened.reject(abort);
      try {
        controller.error(abort);
      } catch {
        // already closed
      }
    });
    opened.resolve(new Response(stream, { status: 200 }));
    return opened.promise;
  }
}
