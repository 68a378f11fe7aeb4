import { readable, type Readable } from 'svelte/store';
import { decideApproval, fetchBlastRadius, type Decision } from '../../data/api';
import type { PendingApproval } from '../../data/chat';
import {
  executionState,
  followExecution,
  refreshExecution,
  type ExecutionState,
  type Interest,
} from '../../data/executions';
import type { Failure } from '../../data/outcome';
import type { Execution } from '../../data/records';
import { onPageReset } from '../../data/state';
import { settle } from '../../ui/toast/toast';

export type CardState =
  | 'deciding'
  | 'running'
  | 'completed'
  | 'failed'
  | 'denied'
  | 'stalled'
  // The server did not take the operator's decision.
  | 'refused'
  | null;

export interface CardView {
  state: CardState;
  // The newest record of the execution.
  record: Execution | null;
  // The target's dependants, once known.
  downstream: string[];
  // The decision the server did not take, and why, while the card says so.
  refused: Decision | null;
  refusal: Failure | null;
}

// A running execution with no end seen for this long is called stalled.
export const followFor = 840_000;

// The card state an execution's status leads to; null keeps the card waiting.
export function stateOf(status: string): CardState {
  switch (status) {
    case 'completed':
      return 'completed';
    case 'failed':
    case 'cancelled':
      return 'failed';
    case 'denied':
    case 'revoked':
      return 'denied';
    case 'pending_approval':
      return null;
    default:
      return 'running';
  }
}

// What this page did about the approval.
export type Local =
  | { state: null }
  | { state: 'deciding'; decision: Decision }
  | { state: 'approved' }
  | { state: 'denied' }
  | { state: 'refused'; decision: Decision; failure: Failure };

// The card's state from what this page did and what the server's record says. A decision the
// server refused stays on the card, with its reason, until the operator tries again.
export function cardState(local: Local, execution: ExecutionState, followSince: number | null): CardState {
  if (local.state === 'deciding') return 'deciding';
  const record = execution.record;
  const fromRecord = record && record.status !== 'pending_approval' ? stateOf(record.status) : null;
  // A decision that got no reply may have arrived after all: the record then says so.
  if (local.state === 'refused')
    return local.failure.kind === 'no-reply' && fromRecord ? fromRecord : 'refused';
  let state: CardState = fromRecord;
  if (local.state === 'approved') state = fromRecord ?? 'running';
  else if (local.state === 'denied') state = fromRecord ?? 'denied';
  // Past its time it is stalled once a record read after the deadline still says it runs.
  if (
    state === 'running' &&
    followSince !== null &&
    execution.at !== null &&
    execution.at - followSince >= followFor
  )
    return 'stalled';
  return state;
}

// The dependants of a target, asked for once per target for the page however many cards name it.
const downstreamOf = new Map<string, Promise<string[]>>();

function downstream(target: string): Promise<string[]> {
  let pending = downstreamOf.get(target);
  if (!pending) {
    pending = fetchBlastRadius.outcome(target).then((outcome) => {
      // A failed request shows no downstream line; a later card asks again.
      if (!outcome.ok) {
        downstreamOf.delete(target);
        return [];
      }
      return outcome.value
        .filter((item) => typeof item?.depth === 'number' && item.depth > 0)
        .map((item) => item.entity?.slug)
        .filter((slug): slug is string => typeof slug === 'string' && slug !== '');
    });
    downstreamOf.set(target, pending);
  }
  return pending;
}

// One approval card's state for the life of the page, whichever message shows it and however
// often that message is drawn anew: the execution comes from the shared records, which are
// asked for only while a card shows it.
export class ApprovalTracker implements Readable<CardView> {
  private local: Local = { state: null };
  private execution: ExecutionState = { record: null, failure: null, loading: false, at: null };
  private followSince: number | null = null;
  private slugs: string[] = [];
  private push: ((view: CardView) => void) | null = null;
  private interest: { mode: Interest; release: () => void } | null = null;
  private view: CardView;
  readonly subscribe: Readable<CardView>['subscribe'];

  constructor(readonly approval: PendingApproval) {
    this.view = this.compute();
    const store = readable(this.view, (set) => {
      this.push = set;
      const stop = executionState(approval.executionId).subscribe((execution) => {
        this.execution = execution;
        this.update();
      });
      if (approval.target !== 'unknown')
        void downstream(approval.target).then((slugs) => {
          this.slugs = slugs;
          this.update();
        });
      this.update();
      return () => {
        stop();
        this.interest?.release();
        this.interest = null;
        this.push = null;
      };
    });
    this.subscribe = store.subscribe;
  }

  get current(): CardView {
    return this.view;
  }

  private compute(): CardView {
    const state = cardState(this.local, this.execution, this.followSince);
    const refused = this.local.state === 'refused' ? this.local : null;
    return {
      state,
      record: this.execution.record,
      downstream: this.slugs,
      refused: refused?.decision ?? null,
      refusal: refused?.failure ?? null,
    };
  }

  private update(): void {
    let view = this.compute();
    if (view.state === 'running' && this.followSince === null) {
      this.followSince = Date.now();
      view = this.compute();
    }
    this.view = view;
    if (!this.push) return;
    // While it runs it is followed every round; otherwise watched.
    const mode: Interest = view.state === 'running' ? 'follow' : 'watch';
    if (this.interest?.mode !== mode) {
      // Taking the interest may hand a new state back at once; it then finds this one in place.
      const before = this.interest;
      const next = { mode, release: () => {} };
      this.interest = next;
      next.release = followExecution(this.approval.executionId, mode);
      before?.release();
    }
    this.push(view);
  }

  private act(local: Local): void {
    this.local = local;
    this.update();
  }

  async decide(decision: Decision): Promise<void> {
    const state = this.view.state;
    if (state !== null && state !== 'failed' && state !== 'refused') return;
    const { action, target, executionId } = this.approval;
    this.act({ state: 'deciding', decision });
    const outcome = await settle(() => decideApproval(executionId, decision), {
      success: `${action} on ${target} ${decision === 'approve' ? 'approved' : 'denied'}`,
      failure: `Decision failed: ${action} on ${target}`,
    });
    if (!outcome.ok) {
      this.act({ state: 'refused', decision, failure: outcome.failure });
      return;
    }
    this.followSince = null;
    this.act(decision === 'approve' ? { state: 'approved' } : { state: 'denied' });
    refreshExecution(executionId);
  }

  // The refused decision again; after a failed execution, approve it again.
  retry(): Promise<void> {
    if (this.view.state === 'refused') return this.decide(this.view.refused ?? 'approve');
    if (this.view.state !== 'failed') return Promise.resolve();
    return this.decide('approve');
  }

  // A stalled card follows the execution for another while, showing it as running meanwhile.
  checkAgain(): void {
    if (this.view.state !== 'stalled') return;
    this.followSince = Date.now();
    refreshExecution(this.approval.executionId);
    this.update();
  }
}

const trackers = new Map<string, ApprovalTracker>();

// The one tracker of an execution for the page.
export function trackerFor(approval: PendingApproval): ApprovalTracker {
  let tracker = trackers.get(approval.executionId);
  if (!tracker) {
    tracker = new ApprovalTracker(approval);
    trackers.set(approval.executionId, tracker);
  }
  return tracker;
}

onPageReset(() => {
  trackers.clear();
  downstreamOf.clear();
});

// What a card says of a decision the server did not take: a refusal with the server's reason, or
// no reply at all (the decision may or may not have arrived).
export function refusalText(failure: Failure, decision: Decision): { headline: string; detail: string } {
  const what = decision === 'approve' ? 'approval' : 'denial';
  switch (failure.kind) {
    case 'refused':
      return {
        headline: `Refused by the server: ${failure.reason || `status ${failure.status}`}`,
        detail: `Your ${what} was not taken (${failure.status}). Retry sends it again.`,
      };
    case 'no-reply':
      return {
        headline: 'No reply from the server',
        detail: `Your ${what} may not have arrived; the card follows what the server says. Retry sends it again.`,
      };
    case 'unreadable':
      return {
        headline: "The server's reply could not be read",
        detail: `Your ${what} may have been taken; the card follows what the server says. Retry sends it again.`,
      };
  }
}

// Whole seconds from the record's creation to `now`, as "42s" or "1m 15s".
export function elapsed(record: Execution | null, now: number): string | null {
  const created = record?.created_at ? Date.parse(record.created_at) : NaN;
  if (Number.isNaN(created)) return null;
  const seconds = Math.max(0, Math.round((now - created) / 1000));
  return seconds < 60 ? `${seconds}s` : `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}

// "Completed in 12s on host:a." when the record has a duration, else "Completed on host:a.".
export function completedText(record: Execution | null, target: string): string {
  const ms = record?.duration_ms;
  const took =
    typeof ms === 'number' && Number.isFinite(ms) && ms !== 0 ? ` in ${Math.round(ms / 1000)}s` : '';
  return `Completed${took} on ${target}.`;
}
