import ShieldCheck from '@lucide/svelte/icons/shield-check';
import { defineView } from '../../foundation/frame/registry';
import { text } from '../../foundation/frame/routes';

export default defineView({
  id: 'ops',
  nav: { label: 'Operations', icon: ShieldCheck, order: 3, badge: 'approvals' },
  title: () => text('ops'),
  load: () => import('./OperationsView.svelte'),
  props: () => ({}),
});
