import MessagesSquare from '@lucide/svelte/icons/messages-square';
import { defineView } from '../../app/registry';

export default defineView({
  id: 'chat',
  // Right under the overview, where its tasks are started.
  nav: { label: 'Chat', icon: MessagesSquare, order: 1.5, hint: 'Your conversations with Velis' },
  title: () => ({ kind: 'breadcrumb' }),
  load: () => import('./ChatView.svelte'),
  // The open session is the rest of the address: #/chat/<session id>.
  props: (route) => ({ showRail: true, session: route.view === 'chat' ? route.viewArgument : '' }),
  fallback: true,
  // The drawer keeps the conversation and leaves the session rail and the address to the page.
  drawer: () => ({ showRail: false, session: null }),
  // The tool-result cards: no first frame needs them.
  whenSettled: () => import('../renderers/index'),
});
