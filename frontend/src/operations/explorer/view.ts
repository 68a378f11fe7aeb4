import Database from '@lucide/svelte/icons/database';
import { defineView } from '../../foundation/frame/registry';
import { text } from '../../foundation/frame/routes';

export default defineView({
  id: 'kb',
  nav: { label: 'Knowledge Base', icon: Database, order: 2 },
  title: () => text('Knowledge Base'),
  load: () => import('./KnowledgeBaseExplorer.svelte'),
  props: () => ({}),
});
