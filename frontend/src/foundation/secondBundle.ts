// The tool-result renderers: loaded once the console has settled, since no first frame needs them
// (cards already on screen gain them when they arrive). A failure to load them only costs the
// special cards.
export function loadSecondBundle(): Promise<void> {
  return import('../agent/renderers/index').then(
    () => undefined,
    () => undefined,
  );
}
