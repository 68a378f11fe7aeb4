// A small server-sent events client for Node, which has no EventSource of its own: enough of the
// standard for the console's live stream (default message events, reconnection after a dropped
// connection, giving up on an error status).
type Handler<E> = ((event: E) => void) | null;

export function eventSourceClass(retryMs: number) {
  return class NodeEventSource {
    static readonly CONNECTING = 0;
    static readonly OPEN = 1;
    static readonly CLOSED = 2;

    readyState = NodeEventSource.CONNECTING;
    onopen: Handler<Event> = null;
    onmessage: Handler<MessageEvent> = null;
    onerror: Handler<Event> = null;
    private readonly abort = new AbortController();
    private timer: ReturnType<typeof setTimeout> | null = null;
    private retry = retryMs;

    constructor(readonly url: string) {
      void this.connect();
    }

    close(): void {
      this.readyState = NodeEventSource.CLOSED;
      if (this.timer) clearTimeout(this.timer);
      this.abort.abort();
    }

    private async connect(): Promise<void> {
      try {
        const response = await fetch(this.url, {
          headers: { Accept: 'text/event-stream' },
          signal: this.abort.signal,
        });
        if (this.readyState === NodeEventSource.CLOSED) return;
        const type = response.headers.get('content-type') ?? '';
        if (response.status !== 200 || !type.startsWith('text/event-stream') || !response.body) {
          this.readyState = NodeEventSource.CLOSED;
          await response.body?.cancel();
          this.onerror?.(new Event('error'));
          return;
        }
        this.readyState = NodeEventSource.OPEN;
        this.onopen?.(new Event('open'));
        await this.read(response.body);
      } catch {
        // a refused or dropped connection: reconnect below
      }
      if (this.readyState === NodeEventSource.CLOSED) return;
      this.readyState = NodeEventSource.CONNECTING;
      this.onerror?.(new Event('error'));
      this.timer = setTimeout(() => void this.connect(), this.retry);
    }

    private async read(body: ReadableStream<Uint8Array>): Promise<void> {
      const decoder = new TextDecoder();
      let pending = '';
      let data: string[] = [];
      const reader = body.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        pending += decoder.decode(value, { stream: true });
        const lines = pending.split(/\r\n|\r|\n/);
        pending = lines.pop() ?? '';
        for (const line of lines) {
          if (line === '') {
            if (data.length) this.onmessage?.(new MessageEvent('message', { data: data.join('\n') }));
            data = [];
          } else if (line.startsWith('data:')) {
            data.push(line.slice(5).replace(/^ /, ''));
          } else if (line.startsWith('retry:')) {
            const ms = Number(line.slice(6).trim());
            if (Number.isInteger(ms) && ms >= 0) this.retry = Math.min(ms, retryMs);
          }
        }
      }
    }
  };
}
