import { defineView } from '../../app/registry';
import { text } from '../../data/routes';

export default defineView({
  id: 'entity',
  // The whole rest of the route is the slug, "/" included.
  title: (slug) => text(slug, true),
  load: () => import('./EntityPage.svelte'),
  props: (route) => ({ slug: route.viewArgument }),
  needsArgument: true,
  // The page-wide drawer any view opens on an entity.
  overlay: () => import('./EntityDrawerHost.svelte'),
});
