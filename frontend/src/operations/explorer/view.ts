import Database from '@lucide/svelte/icons/database';
import { defineView } from '../../app/registry';
import { text } from '../../data/routes';

export default defineView({
  id: 'kb',
  nav: {
    label: 'Fleet explorer',
    icon: Database,
    order: 2,
    hint: 'Every entity and how they connect, as a table or a graph',
  },
  title: () => text('Fleet explorer'),
  load: () => import('./KnowledgeBaseExplorer.svelte'),
  props: () => ({}),
});
