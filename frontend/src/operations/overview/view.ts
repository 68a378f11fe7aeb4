import LayoutDashboard from '@lucide/svelte/icons/layout-dashboard';
import { defineView } from '../../foundation/frame/registry';
import { text } from '../../foundation/frame/routes';

export default defineView({
  id: 'overview',
  nav: { label: 'Overview', icon: LayoutDashboard, order: 1 },
  title: () => text('overview'),
  load: () => import('./OverviewView.svelte'),
  props: () => ({}),
});
