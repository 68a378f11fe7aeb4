import Database from '@lucide/svelte/icons/database';
import { defineView } from '../../app/registry';
import { text } from '../../data/routes';

export default defineView({
  id: 'kb',
  nav: { label: 'Knowledge Base', icon: Database, order: 2 },
  title: () => text('Knowledge Base'),
  load: () => import('./KnowledgeBaseExplorer.svelte'),
  props: () => ({}),
});
