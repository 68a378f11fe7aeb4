import Search from '@lucide/svelte/icons/search';
import { defineView } from '../../app/registry';
import { text } from '../../data/routes';

export default defineView({
  id: 'knowledge',
  nav: {
    label: 'Knowledge',
    icon: Search,
    order: 5,
    hint: 'Runbooks, notes and documents, and what Velis wrote down',
  },
  title: () => text('knowledge'),
  load: () => import('./KnowledgeView.svelte'),
  props: () => ({}),
});
