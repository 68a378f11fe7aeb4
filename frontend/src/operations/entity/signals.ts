import { actionsFor, type SignalAction } from '../../ui/fleet/signalActions';

// In an entity's detail only open signals offer actions; a muted one waits for its mute to end.
const ACTIONABLE: ReadonlySet<string> = new Set(['raised', 'acknowledged', 'acting']);

export function panelActions(state: string | null | undefined): SignalAction[] {
  return state && ACTIONABLE.has(state) ? actionsFor(state) : [];
}
