import type { ChatStreamHandle } from '../api';

// The abort handles of running replies: the newest stream of each session, and one slot for a
// stream the server has not named yet (a new conversation before its "session" event). A stream
// only ever removes its own handle, so a newer stream of the same session outlives an older one.
export class StreamControllers {
  private readonly bySession = new Map<string, ChatStreamHandle>();
  private unnamed: ChatStreamHandle | null = null;

  hold(session: string | null, handle: ChatStreamHandle): void {
    if (session === null) this.unnamed = handle;
    else this.bySession.set(session, handle);
  }

  // The server named the stream's session (or named it again).
  bind(previous: string | null, session: string, handle: ChatStreamHandle): void {
    if (this.unnamed === handle) this.unnamed = null;
    if (previous !== null && previous !== session && this.bySession.get(previous) === handle)
      this.bySession.delete(previous);
    this.bySession.set(session, handle);
  }

  release(session: string | null, handle: ChatStreamHandle): void {
    if (session !== null && this.bySession.get(session) === handle) this.bySession.delete(session);
    if (this.unnamed === handle) this.unnamed = null;
  }

  // The open conversation's stream: its session's entry, or the slot when none is open.
  of(session: string | null): ChatStreamHandle | null {
    return session === null ? this.unnamed : (this.bySession.get(session) ?? null);
  }

  abortAll(): void {
    const handles = new Set([...this.bySession.values(), ...(this.unnamed ? [this.unnamed] : [])]);
    this.bySession.clear();
    this.unnamed = null;
    for (const handle of handles) handle.abort();
  }
}
