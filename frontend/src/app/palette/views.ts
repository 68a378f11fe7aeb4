import MessageSquare from '@lucide/svelte/icons/message-square';
import type { NavIcon, RegisteredView } from '../registry';
import { VIEWS } from '../views';
import { prepare } from './match';
import type { Candidate } from './results';

// The views the palette goes to: every registered view that can be shown without more of the
// route, named as the sidebar names it.
export interface PaletteView extends Candidate {
  kind: 'view';
  id: string;
  label: string;
  // What the view is for, from its navigation entry.
  detail?: string;
  icon: NavIcon;
}

function capitalised(id: string): string {
  return id.charAt(0).toUpperCase() + id.slice(1);
}

export function viewLabel(view: RegisteredView): string {
  return view.nav?.label ?? capitalised(view.id);
}

export function paletteViewsOf(views: readonly RegisteredView[]): PaletteView[] {
  return views
    .filter((view) => !view.needsArgument)
    .sort((a, b) => (a.nav?.order ?? Infinity) - (b.nav?.order ?? Infinity))
    .map((view) => {
      const label = viewLabel(view);
      const fields = [prepare(label)];
      if (label.toLowerCase() !== view.id) fields.push(prepare(view.id));
      // Shown beside the label, not searched: a sentence matches nearly any few letters.
      const hint = view.nav?.hint;
      return {
        kind: 'view',
        key: `view:${view.id}`,
        fields,
        id: view.id,
        label,
        ...(hint ? { detail: hint } : {}),
        icon: view.nav?.icon ?? MessageSquare,
      };
    });
}

export const PALETTE_VIEWS: readonly PaletteView[] = paletteViewsOf(VIEWS);
