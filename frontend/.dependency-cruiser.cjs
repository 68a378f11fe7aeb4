// The console's layers. data/ (requests, records, connection, sign-on, live stream, stores) knows
// nothing of the page; ui/ (the kit and shared pieces) builds on data/; the views in operations/
// and agent/ build on both; app/ (boot, frame, connect screen, palette, registry) sits on top and
// reaches a view only through its view.ts. Run by the test command.
const views = '^src/(operations|agent)/';

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: 'no-cycle',
      comment: 'Modules that import each other cannot be read, tested or split on their own.',
      severity: 'error',
      from: { path: '^src/' },
      to: { circular: true },
    },
    {
      name: 'data-knows-no-ui',
      comment: 'The data layer imports only packages and itself.',
      severity: 'error',
      from: { path: '^src/data/' },
      to: { path: '^src/(ui|app|operations|agent)/' },
    },
    {
      name: 'ui-below-views',
      comment: 'The UI kit and shared UI serve every view; they know no view and no part of the app.',
      severity: 'error',
      from: { path: '^src/ui/' },
      to: { path: '^src/(app|operations|agent)/' },
    },
    {
      name: 'views-below-app',
      comment: "A view declares itself with the registry's defineView and knows nothing else of the app.",
      severity: 'error',
      from: { path: views },
      to: { path: '^src/app/', pathNot: '^src/app/registry\\.ts$' },
    },
    {
      name: 'app-reaches-views-through-registry',
      comment: 'The app finds the views by their view.ts files, and imports nothing else of them.',
      severity: 'error',
      from: { path: '^src/app/' },
      to: { path: views, pathNot: `${views}[^/]+/view\\.ts$` },
    },
    {
      name: 'view-declarations-stay-small',
      comment: "A view.ts is read eagerly by the app: it loads the view's component lazily.",
      severity: 'error',
      from: { path: `${views}[^/]+/view\\.ts$` },
      to: { path: views, pathNot: `${views}[^/]+/view\\.ts$`, dynamic: false },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    exclude: { path: '\\.(test|spec)\\.(ts|svelte)$' },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: 'tsconfig.json' },
    enhancedResolveOptions: {
      extensions: ['.ts', '.js', '.svelte'],
      conditionNames: ['svelte', 'import', 'browser', 'default'],
    },
  },
};
