import { mount } from 'svelte';
import './bench.css';
import { loadEntityList } from '../../../frontend/src/app/palette/entityIndex';
import CommandPalette from '../../../frontend/src/app/palette/CommandPalette.svelte';
import { SHORTCUTS } from '../../../frontend/src/app/palette/shortcuts';
import { PALETTE_VIEWS } from '../../../frontend/src/app/palette/views';
import PlainPalette from './PlainPalette.svelte';

// The palette over the same entity list two ways: the console's component (texts prepared once,
// loose matching, the best eight shown), and the plain way, which filters every entity with a
// pattern made from the query on each keystroke and shows every match.
const variant = new URLSearchParams(location.search).get('variant') ?? 'palette';
const app = document.getElementById('app')!;
const { entities } = await loadEntityList();

if (variant === 'baseline') {
  // What a keystroke costs here at all: a field that does nothing with it.
  app.innerHTML = '<input role="combobox" aria-label="Search" aria-expanded="false" class="m-8 h-12 w-[40rem] rounded-md border bg-popover px-4" />';
} else if (variant === 'plain') {
  mount(PlainPalette, { target: app, props: { entities } });
} else {
  mount(CommandPalette, {
    target: app,
    props: {
      open: true,
      views: PALETTE_VIEWS,
      actions: [],
      entities,
      entityStatus: 'ready',
      recent: [],
      table: SHORTCUTS,
      platform: 'other',
      onchoose: () => {},
      onretry: () => {},
    },
  });
}
document.body.dataset.entities = String(entities.length);
