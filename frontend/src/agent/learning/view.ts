import TrendingUp from '@lucide/svelte/icons/trending-up';
import { defineView } from '../../app/registry';
import { text } from '../../data/routes';

export default defineView({
  id: 'learning',
  nav: {
    label: 'Learning',
    icon: TrendingUp,
    order: 6,
    hint: 'How Velis is doing: outcomes, patterns and skills',
  },
  title: () => text('learning'),
  load: () => import('./LearningView.svelte'),
  props: () => ({}),
});
