// Work the first screen does not need: run once the page is idle, or after `timeout` ms at the
// latest. Returns a cancel.
export function whenSettled(work: () => void, timeout = 5_000): () => void {
  if (typeof requestIdleCallback === 'function') {
    const idle = requestIdleCallback(() => work(), { timeout });
    return () => cancelIdleCallback(idle);
  }
  const timer = setTimeout(work, Math.min(timeout, 2_000));
  return () => clearTimeout(timer);
}
