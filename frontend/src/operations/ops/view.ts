import ShieldCheck from '@lucide/svelte/icons/shield-check';
import { defineView } from '../../app/registry';
import { text } from '../../data/routes';

export default defineView({
  id: 'ops',
  nav: {
    label: 'Operations',
    icon: ShieldCheck,
    order: 3,
    badge: 'approvals',
    hint: 'Approvals waiting for you, and what was run',
  },
  title: () => text('ops'),
  load: () => import('./OperationsView.svelte'),
  props: () => ({}),
});
