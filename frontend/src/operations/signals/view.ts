import Siren from '@lucide/svelte/icons/siren';
import { defineView } from '../../app/registry';
import { text } from '../../data/routes';

export default defineView({
  id: 'signals',
  nav: {
    label: 'Signals',
    icon: Siren,
    order: 4,
    badge: 'signals',
    hint: 'What the fleet is raising: acknowledge, mute or resolve',
  },
  title: () => text('signals'),
  load: () => import('./SignalsView.svelte'),
  props: () => ({}),
});
