import { defineView } from '../registry';
import { text } from '../../data/routes';

// The console's own settings; the sidebar's footer and the palette lead here, and the shell's tray.
export default defineView({
  id: 'settings',
  title: () => text('settings'),
  load: () => import('./SettingsView.svelte'),
  props: () => ({}),
});
