import { defineView } from '../../foundation/frame/registry';
import { text } from '../../foundation/frame/routes';

export default defineView({
  id: 'entity',
  // The whole rest of the route is the slug, "/" included.
  title: (slug) => text(slug),
  load: () => import('./EntityPage.svelte'),
  props: (route) => ({ slug: route.viewArgument }),
  needsArgument: true,
});
