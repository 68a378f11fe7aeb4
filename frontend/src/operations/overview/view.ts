import LayoutDashboard from '@lucide/svelte/icons/layout-dashboard';
import { defineView } from '../../app/registry';
import { text } from '../../data/routes';

export default defineView({
  id: 'overview',
  nav: {
    label: 'Overview',
    icon: LayoutDashboard,
    order: 1,
    hint: 'The fleet at a glance, and a new task for Velis',
  },
  title: () => text('overview'),
  load: () => import('./OverviewView.svelte'),
  props: () => ({}),
});
