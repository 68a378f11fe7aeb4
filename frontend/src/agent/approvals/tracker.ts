import { writable, type Readable } from 'svelte/store';
import {
  decideApproval,
  fetchBlastRadius,
  fetchExecution,
  type Decision,
} from '../../data/api';
import { notifyFailure } from '../../ui/toast/toast';
import { createPoller, type Poller } from '../../data/poller';
import type { Execution } from '../../data/records';
import type { PendingApproval } from '../../data/chat';

export type CardState = 'deciding' | 'running' | 'completed' | 'failed' | 'denied' | 'stalled' | null;

export interface CardView {
  state: CardState;
  // The newest record of the execution.
  record: Execution | null;
  // The target's dependants, once known.
  downstream: string[];
  // The decision the server refused, while the card is failed for that reason.
  refused: Decision | null;
}

export const watchEvery = 3_000;
export const watchAttempts = 200;
export const followEvery = 2_500;
export const followFor = 840_000;

const finalStatuses = new Set(['completed', 'failed', 'cancelled', 'denied', 'revoked']);
// Statuses after which a follower that runs out of time does not call the card stalled.
const settledStatuses = new Set(['completed', 'failed', 'cancelled', 'denied']);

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

const stop = Symbol('stop');

// One approval card's state, kept for as long as the cards of its message exist: the watcher
// notices a decision made elsewhere, the follower follows an approved execution to its end.
export class ApprovalTracker implements Readable<CardView> {
  private view: CardView = { state: null, record: null, downstream: [], refused: null };
  private readonly store = writable(this.view);
  readonly subscribe = this.store.subscribe;
  private watcher: Poller | null = null;
  private follower: Poller | null = null;
  private begun = false;
  private gone = false;

  constructor(readonly approval: PendingApproval) {}

  get current(): CardView {
    return this.view;
  }

  private set(change: Partial<CardView>): void {
    if (this.gone) return;
    this.view = { ...this.view, ...change };
    this.store.set(this.view);
  }

  // Starts the watcher and asks for the blast radius, once.
  begin(): void {
    if (this.begun || this.view.state !== null) return;
    this.begun = true;
    this.watch();
    this.askBlastRadius();
  }

  private askBlastRadius(): void {
    const { target } = this.approval;
    if (target === 'unknown') return;
    fetchBlastRadius(target).then(
      (items) => {
        const slugs = items
          .filter((item) => typeof item?.depth === 'number' && item.depth > 0)
          .map((item) => item.entity?.slug)
          .filter((slug): slug is string => typeof slug === 'string' && slug !== '');
        if (slugs.length > 0) this.set({ downstream: slugs });
      },
      () => {},
    );
  }

  private watch(): void {
    let attempts = 0;
    const poller = createPoller<Execution | null | typeof stop>({
      load: async () => {
        if (this.view.state !== null || attempts >= watchAttempts) return stop;
        attempts += 1;
        return fetchExecution(this.approval.executionId);
      },
      apply: (record) => {
        // A decision made here while the request was out wins over what it brought back.
        if (record === stop || this.view.state !== null) return poller.stop();
        if (record && record.status !== 'pending_approval') {
          poller.stop();
          const state = stateOf(record.status);
          this.set({ record, state });
          if (state === 'running') this.follow();
        } else if (attempts >= watchAttempts) {
          poller.stop();
        }
      },
      // No reply is no news; the next attempt asks again.
      onError: () => {
        if (attempts >= watchAttempts) poller.stop();
      },
      every: watchEvery,
    });
    this.watcher = poller;
    poller.start();
  }

  private follow(): void {
    this.follower?.stop();
    const deadline = Date.now() + followFor;
    const poller = createPoller<{ record: Execution | null; late: boolean }>({
      // Past the deadline it looks once more before it gives up, so a page that was hidden
      // meanwhile does not call a finished execution stalled.
      load: async () => ({
        late: Date.now() >= deadline,
        record: await fetchExecution(this.approval.executionId),
      }),
      apply: ({ record, late }) => {
        if (record) this.set({ record });
        if (record && finalStatuses.has(record.status)) {
          poller.stop();
          this.set({ state: stateOf(record.status) });
        } else if (late) {
          poller.stop();
          if (!settledStatuses.has(this.view.record?.status ?? '')) this.set({ state: 'stalled' });
        }
      },
      onError: () => {
        if (Date.now() < deadline) return;
        poller.stop();
        if (!settledStatuses.has(this.view.record?.status ?? '')) this.set({ state: 'stalled' });
      },
      every: followEvery,
    });
    this.follower = poller;
    poller.start();
  }

  async decide(decision: Decision): Promise<void> {
    if (this.view.state !== null && this.view.state !== 'failed') return;
    this.set({ state: 'deciding', refused: null });
    const change = await decideApproval(this.approval.executionId, decision);
    if (this.gone) return;
    if (!change.ok) {
      this.set({ state: 'failed', refused: decision });
      notifyFailure(`Decision failed: ${this.approval.action} on ${this.approval.target}`, change.failure);
      return;
    }
    if (decision === 'deny') {
      this.set({ state: 'denied' });
      return;
    }
    this.set({ state: 'running' });
    this.follow();
  }

  // The refused decision again; after a failed execution, approve it again.
  retry(): Promise<void> {
    if (this.view.state !== 'failed') return Promise.resolve();
    return this.decide(this.view.refused ?? 'approve');
  }

  // A stalled card follows the execution for another while, showing it as running meanwhile.
  checkAgain(): void {
    if (this.view.state !== 'stalled') return;
    this.set({ state: 'running' });
    this.follow();
  }

  destroy(): void {
    this.gone = true;
    this.watcher?.stop();
    this.follower?.stop();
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
