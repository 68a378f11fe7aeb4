import Siren from '@lucide/svelte/icons/siren';
import { defineView } from '../../foundation/frame/registry';
import { text } from '../../foundation/frame/routes';

export default defineView({
  id: 'signals',
  nav: { label: 'Signals', icon: Siren, order: 4, badge: 'signals' },
  title: () => text('signals'),
  load: () => import('./SignalsView.svelte'),
  props: () => ({}),
});
