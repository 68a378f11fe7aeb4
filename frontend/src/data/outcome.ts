// What came of one request, as a value: every load and every change ends in one of these, and
// nothing throws for a refusal or for no reply. Views tell the operator which it was.

export type Failure =
  // The server answered outside 200-299; `reason` is the reply's `error` text ("" when it gave none)
  // and `body` the reply as JSON, for callers that adopt what it carries (a 412's current record).
  | { kind: 'refused'; status: number; reason: string; body?: unknown }
  // No answer at all: the server is away, the network is down, or it did not answer in time.
  | { kind: 'no-reply'; reason: string; timedOut: boolean }
  // An answer within 200-299 that holds no JSON, or not the record asked for.
  | { kind: 'unreadable'; reason: string };

// A list reply that filled the server's page: the server may hold more than was shown.
export interface Cut {
  shown: number;
  limit: number;
}

export type Outcome<T> = { ok: true; value: T; cut?: Cut | null } | { ok: false; failure: Failure };

export function succeeded<T>(value: T, cut: Cut | null = null): Outcome<T> {
  return cut ? { ok: true, value, cut } : { ok: true, value };
}

export function failed<T>(failure: Failure): Outcome<T> {
  return { ok: false, failure };
}

export function refusedWith(outcome: Outcome<unknown>, status: number): boolean {
  return !outcome.ok && outcome.failure.kind === 'refused' && outcome.failure.status === status;
}

// The failure in the operator's words: what went wrong and, where the server said, why.
export function describeFailure(failure: Failure): string {
  switch (failure.kind) {
    case 'no-reply':
      return failure.timedOut ? 'No reply from the server within 15 s' : 'No reply from the server';
    case 'unreadable':
      return "The server's reply could not be read";
    case 'refused': {
      const reason = failure.reason ? `: ${failure.reason}` : '';
      if (failure.status === 401) return `Not signed in (401)${reason}`;
      if (failure.status === 403) return `Not allowed (403)${reason}`;
      if (failure.status === 404) return `Not found (404)${reason}`;
      if (failure.status >= 500) return `Server error (${failure.status})${reason}`;
      return `Refused by the server (${failure.status})${reason}`;
    }
  }
}
